/*
 * Counts the primes below 4000000 in twelve sieve passes, adding the pass number to each count.
 */
#include "common.h"
int main(void) {
  int32_t n = 4000000;
  int32_t* p = calloc(n, sizeof *p);
  int32_t total = 0;
  for (int32_t r = 0; r < 12; r++) {
    for (int32_t i = 2; i < n; i++) p[i] = 1;
    /* Multiples of i below i * i have a smaller prime factor, so clearing starts there and i can
       stop at 1999. */
    for (int32_t i = 2; i * i < n; i++)
      if (p[i])
        for (int32_t j = i * i; j < n; j += i) p[j] = 0;
    int32_t count = 0;
    for (int32_t i = 2; i < n; i++) count += p[i];
    total = add32(total, count + r);
  }
  printf("%d\n", total);
  return 0;
}
