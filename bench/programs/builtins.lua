-- The interpreter's built-ins as functions: the xorshift generator and the
-- 64-bit product shifted right.
local state = 0
local function seed(s) state = (s ~ 0x92d68ca2) & 0xffffffff end
local function rnd(bound)
  local s = state
  s = s ~ ((s << 13) & 0xffffffff)
  s = s ~ (s >> 17)
  s = s ~ ((s << 5) & 0xffffffff)
  state = s
  return s % bound
end
local function mul64shr(a, b, sh)
  local p = (a * b) >> (sh & 63)
  -- ">>" is logical in Lua; refill the sign bits of a negative product.
  if a * b < 0 and sh & 63 > 0 then p = p | ~(-1 >> (sh & 63)) end
  return ((p + 0x80000000) & 0xffffffff) - 0x80000000
end
seed(12345)
local s = 1
for i = 0, 100000000 - 1 do
  local r = rnd(1000)
  s = mul64shr(((s + r + 0x80000000) & 0xffffffff) - 0x80000000, 1103515245, 13) ~ i
end
print(s)
