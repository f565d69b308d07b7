-- Runs unchanged in Lua 5.4 and LuaJIT.
local n = 4000000
local p = {}
for i = 1, n do p[i] = 0 end
local total = 0
for r = 0, 11 do
  for i = 2, n - 1 do p[i] = 1 end
  local i = 2
  while i * i < n do
    if p[i] == 1 then
      for j = i * i, n - 1, i do p[j] = 0 end
    end
    i = i + 1
  end
  local count = 0
  for i = 2, n - 1 do count = count + p[i] end
  total = total + count + r
end
print(total)
