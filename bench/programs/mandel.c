/*
 * Sums Mandelbrot iteration counts over a 1200 by 800 grid in fixed point with 12 fraction bits.
 */
#include "common.h"
int main(void) {
  int32_t w = 1200, hgt = 800, maxit = 500, total = 0;
  for (int32_t py = 0; py < hgt; py++) {
    int32_t ci = py * 8192 / hgt - 4096;
    for (int32_t px = 0; px < w; px++) {
      int32_t cr = px * 12288 / w - 8192;
      int32_t zr = 0, zi = 0, it = 0;
      while (it < maxit) {
        int32_t zr2 = mul32(zr, zr) >> 12;
        int32_t zi2 = mul32(zi, zi) >> 12;
        if (add32(zr2, zi2) > 16384) break;
        /* zi comes first because it needs the old zr; shifting by 11, not 12, supplies the factor
           2. */
        zi = add32(mul32(zr, zi) >> 11, ci);
        zr = add32(sub32(zr2, zi2), cr);
        it = it + 1;
      }
      total = add32(total, it);
    }
  }
  printf("%d\n", total);
  return 0;
}
