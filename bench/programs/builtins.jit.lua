-- LuaJIT: the generator in bit operations; the 64-bit product is built from
-- 16-bit halves so that every partial product is exact in a double.
local bxor, band, lshift, rshift, arshift, tobit = bit.bxor, bit.band, bit.lshift, bit.rshift, bit.arshift, bit.tobit
local floor = math.floor
local state = 0
local function seed(s) state = bxor(s, 0x92d68ca2) end
local function rnd(bound)
  local s = state
  s = bxor(s, lshift(s, 13))
  s = bxor(s, rshift(s, 17))
  s = bxor(s, lshift(s, 5))
  state = s
  return (s % 4294967296) % bound
end
-- For shifts of 0 to 16.
local function mul64shr(a, b, sh)
  local ah, al = arshift(a, 16), band(a, 0xffff)
  local bh, bl = arshift(b, 16), band(b, 0xffff)
  local top = (ah * bh) % 2 ^ sh * 2 ^ (32 - sh)
  local mid = (ah * bl + al * bh) * 2 ^ (16 - sh)
  return tobit(top + mid + floor(al * bl / 2 ^ sh))
end
seed(12345)
local s = 1
for i = 0, 100000000 - 1 do
  local r = rnd(1000)
  s = bxor(mul64shr(tobit(s + r), 1103515245, 13), i)
end
print(s)
