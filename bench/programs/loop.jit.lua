-- LuaJIT: numbers are doubles; the bit library gives 32-bit operations.
local bxor, arshift, tobit = bit.bxor, bit.arshift, bit.tobit
local s = 0
for i = 0, 250000000 - 1 do
  s = tobit(s + bxor(i, arshift(s, 3)))
end
print(s)
