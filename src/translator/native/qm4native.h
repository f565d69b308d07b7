/* The C interface of the native runtime: what a program built by the native
   build calls. Values are the language's 32-bit integers; texts are C
   strings. The built-ins are reached by their opcode, so a native program
   runs the very operations the interpreter runs. */
#ifndef QM4NATIVE_H
#define QM4NATIVE_H

#include <stdint.h>

/* The mark every program built by the native build carries (zep1.c puts
   it in); the build runs only files of its cache that carry it. */
#define QM4N_PROGRAM_MARK "qm4 native program, mark 1"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets up the runtime, runs `program` on a thread whose stack holds large
   arrays, then ends the process as the interpreter ends a run: queued music
   sounds, the current window is refreshed. Does not return. */
void qm4n_main(int argc, char** argv, void (*program)(void));

/* The built-in of `opcode` with `count` argument values; its result. A run
   error of the built-in prints its message and ends the program. */
int qm4n_call(int opcode, int count, const int* args);

/* A text as the built-ins take it: the same C string gives the same value. */
int qm4n_text(const char* text);

/* The state of the runtime's random generator, which built-ins such as
   aArgMaxRndInt draw from. */
uint32_t* qm4n_random_state(void);

/* The statements. */
void qm4n_print(int value);          /* print x; */
void qm4n_prints(const char* text);  /* prints "text"; */
void qm4n_pr(int value);             /* pr x, counted by the print limit */
void qm4n_time(void);                /* time; */
void qm4n_end(void);                 /* END */

#ifdef __cplusplus
}
#endif

#endif
