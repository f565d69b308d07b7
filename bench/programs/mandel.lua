-- No value leaves the signed 32-bit range, so no folding is needed.
local w, hgt, maxit = 1200, 800, 500
local total = 0
for py = 0, hgt - 1 do
  local ci = py * 8192 // hgt - 4096
  for px = 0, w - 1 do
    local cr = px * 12288 // w - 8192
    local zr, zi, it = 0, 0, 0
    while it < maxit do
      local zr2 = zr * zr // 4096
      local zi2 = zi * zi // 4096
      if zr2 + zi2 > 16384 then break end
      zi = zr * zi // 2048 + ci
      zr = zr2 - zi2 + cr
      it = it + 1
    end
    total = total + it
  end
end
print(total)
