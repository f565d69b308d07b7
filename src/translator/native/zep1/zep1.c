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

#include "qm4.h"
#include "qm4pure.h"

/* The mark of a program the native build made (see qm4pure.h). */
__attribute__((used)) static const char qm4n_mark[] = QM4N_PROGRAM_MARK;

/* A value as the built-ins take it: an integer as it is, a C string as the
   text reference the interpreter would pass. */
#define QM4N_VALUE(x)                                                  \
  _Generic((x), char*: qm4_program_text((const char*)(intptr_t)(x)),  \
           const char*: qm4_program_text((const char*)(intptr_t)(x)), \
           default: (int)(intptr_t)(x))
/* A text as the C face takes it: a C string as the copy the interpreter
   would have made of it, a value as the text it refers to (with the fault a
   built-in reports for one that is none). */
#define QM4N_TEXT(x, builtin) QM4N_TEXT_OF(x, qm4_text_argument, builtin)
#define QM4N_FORMAT(x, builtin) QM4N_TEXT_OF(x, qm4_format_argument, builtin)
#define QM4N_MAYBE_TEXT(x) qm4_text(qm4_program_runtime(), QM4N_VALUE(x))
#define QM4N_TEXT_OF(x, decode, builtin) \
  decode(qm4_program_runtime(), QM4N_VALUE(x), builtin)

/* While the program runs, the generator's state is a variable of its own,
   which the compiler keeps in a register through a loop of random numbers; it
   is handed to the runtime around every call into it (QM4N_ENTER and
   QM4N_LEAVE), whose built-ins draw from it too. A translated program takes it from the runtime before its
   first statement (QM4N_TAKE_RANDOM); a C program of its own at the first
   use. */
static uint32_t qm4n_rng;
#ifdef QM4N_TRANSLATED
#define QM4N_RNG_TAKEN 1
#define QM4N_TAKE_RANDOM() (qm4n_rng = *qm4_random_state(qm4_program_runtime()))
#else
static int qm4n_rng_taken;
#define QM4N_RNG_TAKEN qm4n_rng_taken
#define QM4N_TAKE_RANDOM() \
  (qm4n_rng = *qm4_random_state(qm4_program_runtime()), qm4n_rng_taken = 1)
#endif
static inline __attribute__((always_inline)) uint32_t* qm4n_random(void) {
  if (!QM4N_RNG_TAKEN) QM4N_TAKE_RANDOM();
  return &qm4n_rng;
}
/* Around every call of the C face: a fault (of an argument, or of the
   built-in) ends the program as it ends a run. QM4N_LEAVE is 0, the value of
   a built-in that has none. */
static inline __attribute__((always_inline)) void QM4N_ENTER(void) {
  qm4rt* rt = qm4_program_runtime();
  if (qm4_faulted(rt)) qm4_program_end(1);
  if (QM4N_RNG_TAKEN) *qm4_random_state(rt) = qm4n_rng;
}
static inline __attribute__((always_inline)) int QM4N_LEAVE(void) {
  qm4rt* rt = qm4_program_runtime();
  if (QM4N_RNG_TAKEN) qm4n_rng = *qm4_random_state(rt);
  if (qm4_faulted(rt)) qm4_program_end(1);
  return 0;
}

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
#define QM4N_INLINE_Time qm4_program_time()
#define QM4N_INLINE_EndStmt qm4_program_end(0)
#define QM4N_INLINE_Pr(value) qm4_program_pr(value)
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
