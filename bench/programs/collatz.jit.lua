local rshift = bit.rshift
-- Trajectories stay below 2^31 for starts below 113383, so no folding.
local total = 0
local r = 0
::round::
local n = 1
::next::
do
  local x = n
  local steps = 0
  ::step::
  if x == 1 then goto done end
  if x % 2 == 1 then goto odd end
  x = rshift(x, 1)
  steps = steps + 1
  goto step
  ::odd::
  x = x * 3 + 1
  steps = steps + 1
  goto step
  ::done::
  total = total + steps + r
end
n = n + 1
if n < 110000 then goto next end
r = r + 1
if r < 16 then goto round end
print(total)
