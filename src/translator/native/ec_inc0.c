/* ec_inc0.c: the head of a native QM4 program. The translated statements
   follow it and ec_inc1.c closes them: together they are the body of the
   program's entry function, which runs on a thread with a large stack. */
#define QM4N_TRANSLATED 1
#include <zep1.c>

/* The statement keywords of the table of built-ins are declared with the
   built-ins (qm4builtins.h); these are the translator's own: a formatted
   print, a jump and the music of channel 0 by another name. */
#define prf(...) QM4N_Printf7(__VA_ARGS__)
#define go(label) goto label
#define play0(text) QM4N_Play(text)

/* Statements the translator passes on unchanged. "print x;" becomes a loop
   of one pass whose body stores x and whose step prints it. */
#define print                                                          \
  for (int qm4n_once = 1, qm4n_value; qm4n_once;                       \
       qm4n_once = 0, qm4_program_print(qm4n_value)) qm4n_value =
#define prints                                                         \
  for (const char *qm4n_once = "", *qm4n_string = 0; qm4n_once;        \
       qm4n_once = 0, qm4_program_prints(qm4n_string)) qm4n_string =
#define time qm4_program_time()

/* The loop counters of the count loops and ranges. */
#define _tc0 _tc0
#define _tc1 _tc1
#define _tc2 _tc2
#define _tc3 _tc3

static void qm4n_program(void) {
  int _tc0 __attribute__((unused)) = 0, _tc1 __attribute__((unused)) = 0,
      _tc2 __attribute__((unused)) = 0, _tc3 __attribute__((unused)) = 0;
  QM4N_TAKE_RANDOM();
#include "ec_tmp_names.h"
  {
