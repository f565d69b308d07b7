local bxor, band, arshift, tobit = bit.bxor, bit.band, bit.arshift, bit.tobit
local n = 44000
local a = {}
local x = 123456789
for i = 1, n do
  x = bxor(x, x * 8192)
  x = bxor(x, band(arshift(x, 17), 32767))
  x = bxor(x, x * 32)
  a[i] = arshift(x, 8)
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
for i = 1, n do h = tobit(h * 31 + a[i]) end
print(h)
