/* ec_inc0.c: the head of a native QM4 program. The translated statements
   follow it and ec_inc1.c closes them: together they are the body of the
   program's entry function, which runs on a thread with a large stack. */
#define QM4N_TRANSLATED 1
#include <zep1.c>

/* The statement keywords, as the translator leaves them: name(arguments). */
#define pr(value) qm4n_pr(value)
#define pris(value) QM4N_CALL(Pris, value)
#define prs(text) QM4N_CALL(Prs, text)
/* prsp and prlf take no value: one given to them (the next statement, after
   a missing ";") stops the build, as the interpreter stops at it, instead of
   vanishing. */
#define prsp(...) (QM4N_CALL0(Prsp) __VA_OPT__(, prsp_takes_no_value))
#define prlf(...) (QM4N_CALL0(Prlf) __VA_OPT__(, prlf_takes_no_value))
#define prf(...) printf(__VA_ARGS__)
#define go(label) goto label
#define play(text) QM4N_CALL(Play, text)
#define play0(text) QM4N_CALL(Play, text)
#define play1(text) QM4N_CALL(Play1, text)
#define play2(text) QM4N_CALL(Play2, text)
#define play3(text) QM4N_CALL(Play3, text)
#define play4(text) QM4N_CALL(Play4, text)
#define play5(text) QM4N_CALL(Play5, text)

/* Statements the translator passes on unchanged. "print x;" becomes a loop
   of one pass whose body stores x and whose step prints it. */
#define print                                                          \
  for (int qm4n_once = 1, qm4n_value; qm4n_once;                       \
       qm4n_once = 0, qm4n_print(qm4n_value)) qm4n_value =
#define prints                                                         \
  for (const char *qm4n_once = "", *qm4n_string = 0; qm4n_once;        \
       qm4n_once = 0, qm4n_prints(qm4n_string)) qm4n_string =
#define time qm4n_time()
#define END qm4n_end()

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
