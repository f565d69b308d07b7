local arshift = bit.arshift
local floor = math.floor
local w, hgt, maxit = 1200, 800, 500
local total = 0
for py = 0, hgt - 1 do
  local ci = floor(py * 8192 / hgt) - 4096
  for px = 0, w - 1 do
    local cr = floor(px * 12288 / w) - 8192
    local zr, zi, it = 0, 0, 0
    while it < maxit do
      local zr2 = arshift(zr * zr, 12)
      local zi2 = arshift(zi * zi, 12)
      if zr2 + zi2 > 16384 then break end
      zi = arshift(zr * zi, 11) + ci
      zr = zr2 - zi2 + cr
      it = it + 1
    end
    total = total + it
  end
end
print(total)
