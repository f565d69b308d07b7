local s = 0
for r = 1, 800 do
  for i = 0, 249 do
    for j = 0, 99 do
      local k = 0
      while k < 16 do
        s = s * 3 + (i ~ j ~ k)
        k = k + 1
      end
    end
  end
end
print(((s + 0x80000000) & 0xffffffff) - 0x80000000)
