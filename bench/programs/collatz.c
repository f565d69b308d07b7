/*
 * Sums the Collatz step counts of 1 to 109999 over sixteen passes, adding the pass number to each.
 */
#include "common.h"
int main(void) {
  int32_t total = 0;
  for (int32_t r = 0; r < 16; r++) {
    for (int32_t n = 1; n < 110000; n++) {
      /* n = 3 takes seven steps: 10, 5, 16, 8, 4, 2, 1. */
      int32_t x = n, steps = 0;
    step:
      if (x == 1) goto done;
      if (x & 1) goto odd;
      x = x >> 1;
      steps = steps + 1;
      goto step;
    odd:
      x = add32(mul32(x, 3), 1);
      steps = steps + 1;
      goto step;
    done:
      total = add32(total, steps + r);
    }
  }
  printf("%d\n", total);
  return 0;
}
