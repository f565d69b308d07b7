local n = 10000
local sa, sb, prev, cur = {}, {}, {}, {}
local x = 7
for i = 1, n do
  x = (x * 1103515245 + 12345) & 0xffffffff
  sa[i] = (x >> 16) & 3
  x = (x * 1103515245 + 12345) & 0xffffffff
  sb[i] = (x >> 16) & 3
end
for j = 1, n + 1 do prev[j] = 0; cur[j] = 0 end
-- Row element j + 1 holds the length for the first j characters of sb.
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
