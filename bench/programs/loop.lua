-- Lua 5.4: integers are 64-bit, so the sum is folded back to signed 32 bits.
local s = 0
for i = 0, 250000000 - 1 do
  s = ((s + (i ~ (s // 8))) + 0x80000000 & 0xffffffff) - 0x80000000
end
print(s)
