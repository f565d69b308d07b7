/*
 * Folds i ^ j ^ k into s across four nested loops, tripling s before each add.
 */
#include "common.h"
int main(void) {
  int32_t s = 0;
  for (int32_t r = 0; r < 800; r++)
    for (int32_t i = 0; i < 250; i++)
      for (int32_t j = 0; j < 100; j++)
        for (int32_t k = 0; k < 16; k++) s = add32(mul32(s, 3), i ^ j ^ k);
  printf("%d\n", s);
  return 0;
}
