/*
 * Fills an array from a xorshift sequence, insertion-sorts it ascending and prints a hash that
 * depends on element order.
 */
#include "common.h"
int main(void) {
  int32_t n = 44000;
  int32_t* a = calloc(n, sizeof *a);
  int32_t x = 123456789;
  for (int32_t i = 0; i < n; i++) {
    x ^= mul32(x, 8192);
    /* The mask clears the copied sign bits, making this a logical shift by 17. */
    x ^= (x >> 17) & 32767;
    x ^= mul32(x, 32);
    a[i] = x >> 8;
  }
  for (int32_t i = 1; i < n; i++) {
    int32_t v = a[i], j = i - 1;
    while (j >= 0) {
      int32_t w = a[j];
      if (w <= v) break;
      a[j + 1] = w;
      j -= 1;
    }
    a[j + 1] = v;
  }
  int32_t h = 0;
  for (int32_t i = 0; i < n; i++) h = add32(mul32(h, 31), a[i]);
  printf("%d\n", h);
  return 0;
}
