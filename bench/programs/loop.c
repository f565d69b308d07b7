/*
 * Feeds s back through a shift, xor and wrapping add.
 */
#include "common.h"
int main(void) {
  int32_t s = 0;
  for (int32_t i = 0; i < 250000000; i++) s = add32(s, i ^ shr32(s, 3));
  printf("%d\n", s);
  return 0;
}
