/* A C program on the runtime's C face alone, linked without the compiler and
 * the executor: built-ins called with plain values, texts and handles, and
 * faults arriving at a handler of the program's own. */
#include <stdio.h>
#include <string.h>

#include "runtime/qm4rt.h"

static char lastFault[256];
static int faults;

static void onFault(void* user, const char* message) {
  (void)user;
  snprintf(lastFault, sizeof lastFault, "%s", message);
  ++faults;
}

#define CHECK(condition)                                              \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      return 1;                                                       \
    }                                                                 \
  } while (0)

int main(void) {
  qm4rt* rt = qm4rt_create();
  qm4rt_setFaultHandler(rt, onFault, NULL);

  CHECK(qm4_aRgb8(rt, 1, 2, 3) == 0x010203);
  CHECK(qm4_aMul64Shr(rt, -1, 1, 40) == -1);
  qm4_aXorShift32_seed(rt, 0);
  CHECK(qm4_aRnd(rt, 100) == 15);
  CHECK(qm4_aRnd(rt, 100) == 6);

  /* Texts live in the runtime's arena; a search answers with a pointer into
   * the text, which is the reference plus the offset. */
  int32_t ref = qm4rt_newText(rt, "hello");
  const char* hello = qm4rt_text(rt, ref);
  CHECK(hello != NULL && strcmp(hello, "hello") == 0);
  CHECK(qm4rt_textRef(rt, qm4_strchr(rt, hello, 'l')) == ref + 2);
  CHECK(qm4_strchr(rt, hello, 'z') == NULL);
  CHECK(qm4_printf3(rt, (qm4_format){"%s=%d\n"}, ref, 7) == 8);

  /* A value that is no array, window or player: one fault each. */
  CHECK(!qm4rt_faulted(rt));
  qm4_aArgMaxLstInt(rt, 5, 0, 3);
  CHECK(qm4rt_faulted(rt) && faults == 1);
  CHECK(strcmp(lastFault, "aArgMaxLstInt: elements 0 to 2 are outside the array") == 0);
  qm4rt_clearFault(rt);
  CHECK(qm4rt_window(rt, ref) == NULL && qm4rt_windowValue(NULL) == 0);
  CHECK(qm4rt_playerArgument(rt, ref, "APlay_run") == NULL && faults == 2);

  qm4rt_destroy(rt);
  return 0;
}
