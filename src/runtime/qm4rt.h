/* The runtime's own side of the built-ins: the types the functions that do
 * the work take (windows and players as handles, formats and texts that are
 * decoded differently) and those functions, qm4i_<function>, declared from
 * the table of built-ins. Nothing outside QM4 sees these: the C face
 * (qm4.h, generated into the build) takes the language's 32-bit values and
 * C strings, decodes them into these types and calls these functions. */
#ifndef QM4RT_H
#define QM4RT_H

#include <stdint.h>

#include "qm4.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qm4_window qm4_window;   /* a graphics window */
typedef struct qm4_player qm4_player;   /* an MML player */

/* A printf format: each conversion takes one 32-bit value, and a "%s" value
 * is a reference into the runtime's arena. */
typedef struct qm4_format {
  const char* text;
} qm4_format;

/* A text that a built-in takes as it comes: null for the reference 0 and,
 * without a fault, for a value that is no text. */
typedef struct qm4_maybe_text {
  const char* text;
} qm4_maybe_text;

/* Handles and the 32-bit values that programs hold for them. */
qm4_window* qm4rt_window(qm4rt* rt, int32_t value);  /* null when the value is no window */
int32_t qm4rt_windowValue(const qm4_window* w);      /* 0 for null */
/* The player a value refers to, or null after reporting a fault that names `builtin`. */
qm4_player* qm4rt_playerArgument(qm4rt* rt, int32_t value, const char* builtin);
int32_t qm4rt_playerValue(const qm4_player* p);      /* 0 for null */

#define QM4_BUILTIN(opcode, number, name, twin, form, fewest, most, how, native, result, \
                    function, parameters)                                              \
  result qm4i_##function parameters;
#include "runtime/builtins.def"
#undef QM4_BUILTIN

#ifdef __cplusplus
}
#endif

#endif
