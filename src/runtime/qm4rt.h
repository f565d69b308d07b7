/* The C face of the QM4 runtime: every built-in of the language as a plain C
 * function over an opaque runtime, windows and players as opaque handles,
 * texts as const char*. The interpreter's executor calls these through thin
 * adapters that decode its slots; a compiled program links them directly.
 *
 * A built-in that fails reports one line through the runtime's fault handler
 * (by default "run error : <message>" on standard output) and marks the
 * runtime as faulted; the caller decides whether to go on. The functions
 * themselves are declared from the one table of built-ins, builtins.def. */
#ifndef QM4RT_H
#define QM4RT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qm4rt qm4rt;             /* arena, memory, stop flag, random state, devices */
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

typedef void (*qm4_fault_handler)(void* user, const char* message);

/* A runtime of its own, with the process heap as its allocator. */
qm4rt* qm4rt_create(void);
void qm4rt_destroy(qm4rt* rt);

/* Where faults go; a null handler restores the default. */
void qm4rt_setFaultHandler(qm4rt* rt, qm4_fault_handler handler, void* user);
/* Reports a fault: formats the message, hands it to the handler and marks
 * the runtime as faulted. */
void qm4rt_fault(qm4rt* rt, const char* format, ...) __attribute__((format(printf, 2, 3)));
int qm4rt_faulted(const qm4rt* rt);
void qm4rt_clearFault(qm4rt* rt);

/* The stop flag: set by Ctrl+C, read by long operations. */
void qm4rt_requestStop(qm4rt* rt);
int qm4rt_stopRequested(const qm4rt* rt);

/* A string reference of the arena as a text and back; null for 0 or for a
 * reference outside the arena. */
const char* qm4rt_text(const qm4rt* rt, int32_t ref);
int32_t qm4rt_textRef(const qm4rt* rt, const char* text);
/* A copy of `text` in the arena; 0 when it is full. */
int32_t qm4rt_newText(qm4rt* rt, const char* text);

/* Handles and the 32-bit values that programs hold for them. */
qm4_window* qm4rt_window(qm4rt* rt, int32_t value);  /* null when the value is no window */
int32_t qm4rt_windowValue(const qm4_window* w);      /* 0 for null */
/* The player a value refers to, or null after reporting a fault that names `builtin`. */
qm4_player* qm4rt_playerArgument(qm4rt* rt, int32_t value, const char* builtin);
int32_t qm4rt_playerValue(const qm4_player* p);      /* 0 for null */

#define QM4_BUILTIN(opcode, number, name, twin, form, fewest, most, how, native, result, \
                    function, parameters)                                       \
  result qm4_##function parameters;
#include "runtime/builtins.def"
#undef QM4_BUILTIN

#ifdef __cplusplus
}
#endif

#endif
