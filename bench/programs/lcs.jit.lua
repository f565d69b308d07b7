local band, rshift, tobit = bit.band, bit.rshift, bit.tobit
-- 32-bit product from 16-bit halves, exact in doubles.
local function mul32(a, b)
  local al, bl = band(a, 0xffff), band(b, 0xffff)
  local ah, bh = rshift(a, 16), rshift(b, 16)
  return tobit(band(ah * bl + al * bh, 0xffff) * 65536 + al * bl)
end
local n = 10000
local sa, sb, prev, cur = {}, {}, {}, {}
local x = 7
for i = 1, n do
  x = tobit(mul32(x, 1103515245) + 12345)
  sa[i] = band(rshift(x, 16), 3)
  x = tobit(mul32(x, 1103515245) + 12345)
  sb[i] = band(rshift(x, 16), 3)
end
for j = 1, n + 1 do prev[j] = 0; cur[j] = 0 end
for i = 1, n do
  local c = sa[i]
  for j = 1, n do
    if sb[j] == c then
      cur[j + 1] = prev[j] + 1
    else
      local u, l = prev[j + 1], cur[j]
      if u > l then cur[j + 1] = u else cur[j + 1] = l end
    end
  end
  prev, cur = cur, prev
end
print(prev[n + 1])
