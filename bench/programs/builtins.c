/*
 * Chains a generator draw, a wrapping add and a 64-bit multiply-shift through s, then prints the
 * last value.
 */
#include "common.h"
/* The interpreter's generator: seed, then xorshift 13/17/5, value modulo the bound. */
static uint32_t state;
static void seed(int32_t s) { state = (uint32_t)s ^ 0x92d68ca2u; }
static int32_t rnd(int32_t bound) {
  uint32_t s = state;
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  state = s;
  return (int32_t)(bound == 0 ? s : s % (uint32_t)bound);
}
static int32_t mul64shr(int32_t a, int32_t b, int32_t sh) {
  /* The 64-bit product keeps its high bits until after the shift; only then is it cut to 32. */
  return (int32_t)(uint32_t)(uint64_t)(((int64_t)a * (int64_t)b) >> (sh & 63));
}
int main(void) {
  seed(12345);
  int32_t s = 1;
  for (int32_t i = 0; i < 100000000; i++) {
    int32_t r = rnd(1000);
    s = mul64shr(add32(s, r), 1103515245, 13) ^ i;
  }
  printf("%d\n", s);
  return 0;
}
