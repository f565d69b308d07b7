/* qm4pure.h: the built-ins that are pure functions of their values, and the
   step of the xorshift generator. Plain C, so the interpreter and the support
   files of native programs compile these very definitions; a native program
   inlines them instead of calling into the runtime. */
#ifndef QM4PURE_H
#define QM4PURE_H

#include <stdint.h>
#include <string.h>

/* The mark every program built by the native build carries (zep1.c puts
   it in); the build runs only files of its cache that carry it. */
#define QM4N_PROGRAM_MARK "qm4 native program, mark 1"

/* The 16 colours of AWin_col16 (also the cell windows' first palette). */
#define QM4_COLOUR16                                                      \
  0x000000, 0x0000ff, 0x00ff00, 0x00ffff, 0xff0000, 0xff00ff, 0xffff00, \
      0xffffff, 0x555555, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000,         \
      0xaa00aa, 0xaaaa00, 0xaaaaaa

/* The key codes aMoveDx and aMoveDy look for. */
#define QM4_KEY_LEFT 0x1024
#define QM4_KEY_RIGHT 0x1025
#define QM4_KEY_UP 0x1026
#define QM4_KEY_DOWN 0x1027

/* The state aXorShift32_seed makes of a seed. */
static inline uint32_t qm4_random_seeded(int32_t seed) { return (uint32_t)seed ^ 0x92d68ca2u; }

/* One xorshift step of *state; the new state modulo `bound` (2^32 for 0). */
static inline uint32_t qm4_random_next(uint32_t* state, uint32_t bound) {
  uint32_t s = *state;
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  *state = s;
  return bound == 0 ? s : s % bound;
}

/* aMul64Shr: the low 32 bits of the 64-bit product shifted right by shift & 63. */
static inline int32_t qm4_mul64_shr(int32_t a, int32_t b, int32_t shift) {
  int64_t product = (int64_t)a * (int64_t)b;
  return (int32_t)(uint32_t)(uint64_t)(product >> (shift & 63));
}

static inline int32_t qm4_rgb8(int32_t r, int32_t g, int32_t b) {
  return (int32_t)(((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b);
}

static inline int32_t qm4_saturate_int(int32_t value, int32_t low, int32_t high) {
  int32_t r = value;
  if (r < low) r = low;
  if (r > high) r = high;
  return r;
}

static inline int32_t qm4_max_int(int32_t a, int32_t b) { return a > b ? a : b; }

/* strchr: the first byte `character & 255` of text, its end for 0, and 0
   for none or no text. */
static inline const char* qm4_find_char(const char* text, int32_t character) {
  const char wanted = (char)(character & 0xff);
  if (!text) return 0;
  return wanted == 0 ? text + strlen(text) : strchr(text, wanted);
}

/* aArgMaxLstInt over the elements from .. to - 1 of e: the last index of the
   largest; `from` when the range is empty. */
static inline int32_t qm4_argmax_last(const int32_t* e, int32_t from, int32_t to) {
  int32_t best = from, m;
  if (from >= to) return from;
  m = e[from];
  for (int32_t i = from; i < to; ++i) {
    if (e[i] >= m) {
      m = e[i];
      best = i;
    }
  }
  return best;
}

/* aArgMaxRndInt: one of the indexes of the largest of those elements, chosen
   by one step of the generator `state` over their count. */
static inline int32_t qm4_argmax_random(const int32_t* e, int32_t from, int32_t to,
                                        uint32_t* state) {
  int32_t best = from, m;
  uint32_t count = 0, r;
  if (from >= to) return from;
  m = e[from];
  for (int32_t i = from; i < to; ++i) {
    if (e[i] > m) {
      m = e[i];
      best = i;
    }
  }
  for (int32_t i = best; i < to; ++i) count += e[i] == m;
  r = qm4_random_next(state, count);
  for (int32_t i = best; i < to; ++i) {
    if (e[i] != m) continue;
    if (r == 0) return i;
    --r;
  }
  return best;
}

static inline int32_t qm4_move_dx(int32_t key) {
  return key == QM4_KEY_LEFT ? -1 : key == QM4_KEY_RIGHT ? 1 : 0;
}
static inline int32_t qm4_move_dy(int32_t key) {
  return key == QM4_KEY_UP ? -1 : key == QM4_KEY_DOWN ? 1 : 0;
}

#endif
