/* zep1.c: the support library of native QM4 programs. It gives C the
   language's built-ins, types and constants; each built-in is the
   interpreter's own operation, reached through the native runtime. A C
   program of its own includes it as <zep1.c>; there printf is the
   interpreter's too, and every value an integer or a C string. */
#ifndef ZEP1_C
#define ZEP1_C

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qm4native.h"
#include "qm4pure.h"

/* The mark of a program the native build made (see qm4native.h). */
__attribute__((used)) static const char qm4n_mark[] = QM4N_PROGRAM_MARK;

/* The opcodes of the built-ins, from the interpreter's own opcode list. */
enum {
#define OP(number, name, slots, effect) QM4N_Op##name = number,
#include "opcodes.def"
#undef OP
};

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
   which the compiler keeps in a register through a loop of aRnd calls; it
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

/* printf and aGrPrintf with the interpreter's own formatter. */
#define printf(...) QM4N_CALLN(Printf7, 7, __VA_ARGS__)
#define PRINTF printf
#define aGrPrintf(...) QM4N_CALLN(GrPrintf11, 11, __VA_ARGS__)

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

/* Windows and drawing. */
#define aOpenWin(...) QM4N_CALL(OpenWin, __VA_ARGS__)
#define aOpenWinEx(...) QM4N_CALL(OpenWinEx, __VA_ARGS__)
#define AWin_isClose(...) QM4N_CALL(WinIsClose, __VA_ARGS__)
#define AWin_isShown(...) QM4N_CALL(WinIsShown, __VA_ARGS__)
#define AWin_close(...) QM4N_CALL(WinClose, __VA_ARGS__)
#define aWait(...) QM4N_CALL(Wait, __VA_ARGS__)
#define aInkey(...) QM4N_CALL(Inkey, __VA_ARGS__)
#define aSetPix(...) QM4N_CALL(SetPix, __VA_ARGS__)
#define aGetPix(...) QM4N_CALL(GetPix, __VA_ARGS__)
#define aFillRect(...) QM4N_CALL(FillRect, __VA_ARGS__)
#define aSetMode(...) QM4N_CALL(SetMode, __VA_ARGS__)
#define aDrawLine(...) QM4N_CALL(DrawLine, __VA_ARGS__)
#define aFillOvalCent(...) QM4N_CALL(FillOvalCent, __VA_ARGS__)
#define aFillOval(...) QM4N_CALL(FillOval, __VA_ARGS__)
#define aBitBlt(...) QM4N_CALL(BitBlt, __VA_ARGS__)
#define aEch(...) QM4N_CALL(Ech, __VA_ARGS__)
#define aEchBox(...) QM4N_CALL(EchBox, __VA_ARGS__)
#define aGetEch(...) QM4N_CALL(GetEch, __VA_ARGS__)

/* The pure built-ins and the random generator, inlined: the runtime's own
   definitions, with each argument passed as the interpreter would. */
static const int qm4n_colour16[16] = {QM4_COLOUR16};
#define QM4N_INT(x) ((int32_t)QM4N_VALUE(x))
#define AWin_col16(index) (qm4n_colour16[QM4N_INT(index) & 15])
#define aRgb8(r, g, b) qm4_rgb8(QM4N_INT(r), QM4N_INT(g), QM4N_INT(b))
#define aRnd(bound) ((int)qm4_random_next(qm4n_random(), (uint32_t)QM4N_INT(bound)))
#define aXorShift32_seed(seed) ((void)(*qm4n_random() = qm4_random_seeded(QM4N_INT(seed))))
#define aMul64Shr(a, b, shift) qm4_mul64_shr(QM4N_INT(a), QM4N_INT(b), QM4N_INT(shift))
#define aSaturateInt(value, low, high) \
  qm4_saturate_int(QM4N_INT(value), QM4N_INT(low), QM4N_INT(high))
#define aMaxInt(a, b) qm4_max_int(QM4N_INT(a), QM4N_INT(b))
/* These two take the array itself; natively its elements are not checked. */
#define aArgMaxLstInt(array, from, to) qm4_argmax_last((array), QM4N_INT(from), QM4N_INT(to))
#define aArgMaxRndInt(array, from, to) \
  qm4_argmax_random((array), QM4N_INT(from), QM4N_INT(to), qm4n_random())
#define aMoveDx(key) qm4_move_dx(QM4N_INT(key))
#define aMoveDy(key) qm4_move_dy(QM4N_INT(key))

/* Sound. */
#define aOpenPlay16(...) QM4N_CALL(OpenPlay16, __VA_ARGS__)
#define APlay_mml(...) QM4N_CALL(PlayMml, __VA_ARGS__)
#define APlay_run(...) QM4N_CALL(PlayRun, __VA_ARGS__)

/* Numbers, random numbers, input. */
#define aFf16Sqrt(...) QM4N_CALL(Ff16Sqrt, __VA_ARGS__)
#define aFf16Sin(...) QM4N_CALL(Ff16Sin, __VA_ARGS__)
#define aFf16Cos(...) QM4N_CALL(Ff16Cos, __VA_ARGS__)
#define aInput(...) QM4N_CALL(Input, __VA_ARGS__)
#define INPUT aInput
#define aPrintTime() qm4n_time()
/* These two change the variables they are given. */
#define AUpdateMinMax(low, high, value) \
  do {                                  \
    if ((low) > (value)) (low) = (value); \
    if ((high) < (value)) (high) = (value); \
  } while (0)
#define ASwapTmp(a, b, spare) ((spare) = (a), (a) = (b), (b) = (spare))

/* Texts: strchr as the interpreter's, which also takes no text (0) and a
   character above 255. */
#undef strchr
#define strchr(text, character) ((char*)qm4_find_char((text), QM4N_INT(character)))

/* Console. */
#define CLS QM4N_CALL0(Cls)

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

#endif
