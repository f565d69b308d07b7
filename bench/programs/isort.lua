local n = 44000
local a = {}
local x = 123456789
for i = 1, n do
  x = x ~ (x * 8192)
  x = x ~ ((x >> 17) & 32767)
  x = x ~ (x * 32)
  x = ((x + 0x80000000) & 0xffffffff) - 0x80000000
  a[i] = x // 256
end
for i = 2, n do
  local v = a[i]
  local j = i - 1
  while j >= 1 do
    local w = a[j]
    if w <= v then break end
    a[j + 1] = w
    j = j - 1
  end
  a[j + 1] = v
end
local h = 0
for i = 1, n do h = h * 31 + a[i] end
print(((h + 0x80000000) & 0xffffffff) - 0x80000000)
