/* zep1.c: the support library of native QM4 programs. It gives C the
   language's built-ins, types and constants; each built-in is the
   interpreter's own operation, reached through the native runtime, or its
   plain C form inlined. The names themselves are declared from the table of
   built-ins in qm4builtins.h, which the build generates. A C program of its
   own includes this file as <zep1.c>; there the formatted print is the
   interpreter's too, and every value an integer or a C string. */
#ifndef ZEP1_C
#define ZEP1_C

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qm4native.h"
#include "qm4pure.h"

/* A value as the built-ins take it: an integer as it is, a C string as the
   text reference the interpreter would pass. */
#define QM4N_VALUE(x)                                                  \
  _Generic((x), char*: qm4n_text((const char*)(intptr_t)(x)),         \
           const char*: qm4n_text((const char*)(intptr_t)(x)),        \
           default: (int)(intptr_t)(x))

/* QM4N_VALUE over each of up to twelve arguments. */
#define QM4N_COUNT(...) QM4N_COUNT_(__VA_ARGS__, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define QM4N_COUNT_(a, b, c, d, e, f, g, h, i, j, k, l, n, ...) n
#define QM4N_JOIN(a, b) QM4N_JOIN_(a, b)
#define QM4N_JOIN_(a, b) a##b
#define QM4N_VALUES(...) QM4N_JOIN(QM4N_VALUES, QM4N_COUNT(__VA_ARGS__))(__VA_ARGS__)
#define QM4N_VALUES1(a) QM4N_VALUE(a)
#define QM4N_VALUES2(a, ...) QM4N_VALUE(a), QM4N_VALUES1(__VA_ARGS__)
#define QM4N_VALUES3(a, ...) QM4N_VALUE(a), QM4N_VALUES2(__VA_ARGS__)
#define QM4N_VALUES4(a, ...) QM4N_VALUE(a), QM4N_VALUES3(__VA_ARGS__)
#define QM4N_VALUES5(a, ...) QM4N_VALUE(a), QM4N_VALUES4(__VA_ARGS__)
#define QM4N_VALUES6(a, ...) QM4N_VALUE(a), QM4N_VALUES5(__VA_ARGS__)
#define QM4N_VALUES7(a, ...) QM4N_VALUE(a), QM4N_VALUES6(__VA_ARGS__)
#define QM4N_VALUES8(a, ...) QM4N_VALUE(a), QM4N_VALUES7(__VA_ARGS__)
#define QM4N_VALUES9(a, ...) QM4N_VALUE(a), QM4N_VALUES8(__VA_ARGS__)
#define QM4N_VALUES10(a, ...) QM4N_VALUE(a), QM4N_VALUES9(__VA_ARGS__)
#define QM4N_VALUES11(a, ...) QM4N_VALUE(a), QM4N_VALUES10(__VA_ARGS__)
#define QM4N_VALUES12(a, ...) QM4N_VALUE(a), QM4N_VALUES11(__VA_ARGS__)

/* While the program runs, the generator's state is a variable of its own,
   which the compiler keeps in a register through a loop of random numbers; it
   is handed to the runtime around every call into it, whose built-ins draw
   from it too. A translated program takes it from the runtime before its
   first statement (QM4N_TAKE_RANDOM); a C program of its own at the first
   use. */
static uint32_t qm4n_rng;
#ifdef QM4N_TRANSLATED
#define QM4N_RNG_TAKEN 1
#define QM4N_TAKE_RANDOM() (qm4n_rng = *qm4n_random_state())
#else
static int qm4n_rng_taken;
#define QM4N_RNG_TAKEN qm4n_rng_taken
#define QM4N_TAKE_RANDOM() (qm4n_rng = *qm4n_random_state(), qm4n_rng_taken = 1)
#endif
static inline __attribute__((always_inline)) uint32_t* qm4n_random(void) {
  if (!QM4N_RNG_TAKEN) QM4N_TAKE_RANDOM();
  return &qm4n_rng;
}
static inline __attribute__((always_inline)) int qm4n_call_synced(int opcode, int count,
                                                                  const int* args) {
  int result;
  if (QM4N_RNG_TAKEN) *qm4n_random_state() = qm4n_rng;
  result = qm4n_call(opcode, count, args);
  if (QM4N_RNG_TAKEN) qm4n_rng = *qm4n_random_state();
  return result;
}

/* A built-in with its argument values in call order; `size` values are
   passed, the missing ones 0. */
#define QM4N_CALLN(op, size, ...) \
  qm4n_call_synced(QM4N_Op##op, size, (int[size]){QM4N_VALUES(__VA_ARGS__)})
#define QM4N_CALL(op, ...) QM4N_CALLN(op, QM4N_COUNT(__VA_ARGS__), __VA_ARGS__)
#define QM4N_CALL0(op) qm4n_call_synced(QM4N_Op##op, 0, 0)

/* The language's type names: every value is a 32-bit integer. */
#define AWin int
#define AInt int
#define AInt32 int
#define APlay int

/* The constants every program starts with. They are variables, so a program
   may change them; a macro naming itself keeps them out of the names that
   the build declares for the program. */
#define AWinMode_Xor AWinMode_Xor
#define AWinKey_Esc AWinKey_Esc
#define AWinKey_Enter AWinKey_Enter
#define AWinKey_Left AWinKey_Left
#define AWinKey_Right AWinKey_Right
#define AWinKey_Up AWinKey_Up
#define AWinKey_Down AWinKey_Down
static int AWinMode_Xor __attribute__((unused)) = 3;
static int AWinKey_Esc __attribute__((unused)) = 27;
static int AWinKey_Enter __attribute__((unused)) = 10;
static int AWinKey_Left __attribute__((unused)) = 0x1024;
static int AWinKey_Right __attribute__((unused)) = 0x1025;
static int AWinKey_Up __attribute__((unused)) = 0x1026;
static int AWinKey_Down __attribute__((unused)) = 0x1027;

/* The built-ins a native program runs inline (INLINED in the table), each
   as QM4N_INLINE_<opcode>: the runtime's own pure definitions, with each
   argument passed as the interpreter would. */
static const int qm4n_colour16[16] = {QM4_COLOUR16};
#define QM4N_INT(x) ((int32_t)QM4N_VALUE(x))
#define QM4N_INLINE_WinCol16(index) (qm4n_colour16[QM4N_INT(index) & 15])
#define QM4N_INLINE_Rgb8(r, g, b) qm4_rgb8(QM4N_INT(r), QM4N_INT(g), QM4N_INT(b))
#define QM4N_INLINE_Rnd(bound) ((int)qm4_random_next(qm4n_random(), (uint32_t)QM4N_INT(bound)))
#define QM4N_INLINE_XorShift32Seed(seed) \
  ((void)(*qm4n_random() = qm4_random_seeded(QM4N_INT(seed))))
#define QM4N_INLINE_Mul64Shr(a, b, shift) qm4_mul64_shr(QM4N_INT(a), QM4N_INT(b), QM4N_INT(shift))
#define QM4N_INLINE_SaturateInt(value, low, high) \
  qm4_saturate_int(QM4N_INT(value), QM4N_INT(low), QM4N_INT(high))
#define QM4N_INLINE_MaxInt(a, b) qm4_max_int(QM4N_INT(a), QM4N_INT(b))
/* The two over an array take the array itself; natively its elements are
   not checked. */
#define QM4N_INLINE_ArgMaxLstInt(array, from, to) \
  qm4_argmax_last((array), QM4N_INT(from), QM4N_INT(to))
#define QM4N_INLINE_ArgMaxRndInt(array, from, to) \
  qm4_argmax_random((array), QM4N_INT(from), QM4N_INT(to), qm4n_random())
#define QM4N_INLINE_MoveDx(key) qm4_move_dx(QM4N_INT(key))
#define QM4N_INLINE_MoveDy(key) qm4_move_dy(QM4N_INT(key))
#define QM4N_INLINE_Time qm4n_time()
#define QM4N_INLINE_EndStmt qm4n_end()
#define QM4N_INLINE_Pr(value) qm4n_pr(value)
/* These two change the variables they are given. */
#define QM4N_INLINE_UpdateMinMax(low, high, value) \
  do {                                           \
    if ((low) > (value)) (low) = (value);        \
    if ((high) < (value)) (high) = (value);      \
  } while (0)
#define QM4N_INLINE_SwapTmp(a, b, spare) ((spare) = (a), (a) = (b), (b) = (spare))
/* Finding a character as the interpreter does, which also takes no text (0)
   and a character above 255. */
#define QM4N_INLINE_Strchr(text, character) ((char*)qm4_find_char((text), QM4N_INT(character)))

/* Rationals: a numerator and a positive denominator in lowest terms. */
#define ARat ARat
typedef struct ARat {
  int num, den;
} ARat;
static long long ARat_gcd(long long a, long long b) {
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b) {
    long long t = a % b;
    a = b;
    b = t;
  }
  return a;
}
static ARat ARat_make(long long num, long long den) {
  ARat r;
  long long g;
  if (den == 0) {
    r.num = num < 0 ? -1 : num > 0;
    r.den = 0;
    return r;
  }
  if (den < 0) {
    num = -num;
    den = -den;
  }
  g = ARat_gcd(num, den);
  if (g > 1) {
    num /= g;
    den /= g;
  }
  r.num = (int)num;
  r.den = (int)den;
  return r;
}
static ARat ARat_new(int num, int den) { return ARat_make(num, den); }
static ARat ARat_add(ARat a, ARat b) {
  return ARat_make((long long)a.num * b.den + (long long)b.num * a.den, (long long)a.den * b.den);
}
static ARat ARat_sub(ARat a, ARat b) {
  return ARat_make((long long)a.num * b.den - (long long)b.num * a.den, (long long)a.den * b.den);
}
static ARat ARat_mul(ARat a, ARat b) {
  return ARat_make((long long)a.num * b.num, (long long)a.den * b.den);
}
static ARat ARat_div(ARat a, ARat b) {
  return ARat_make((long long)a.num * b.den, (long long)a.den * b.num);
}

/* Last, so that the definitions above keep the C library's own functions. */
#include "qm4builtins.h"

#endif
