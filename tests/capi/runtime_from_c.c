/* A C program of a user on the C face alone (qm4.h and the support library,
 * as an install has them): built-ins called with plain values and C strings,
 * a window opened and drawn on by its value, and faults arriving at a
 * handler of the program's own. */
#include <stdio.h>
#include <string.h>

#include <qm4.h>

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
  qm4rt* rt = qm4_open();
  qm4_set_fault_handler(rt, onFault, NULL);

  CHECK(qm4_aRgb8(rt, 1, 2, 3) == 0x010203);
  CHECK(qm4_aMul64Shr(rt, -1, 1, 40) == -1);
  qm4_aXorShift32_seed(rt, 0);
  CHECK(qm4_aRnd(rt, 100) == 15);
  CHECK(qm4_aRnd(rt, 100) == 6);

  /* Texts go in as C strings; a text value is a copy in the runtime's arena,
   * and a search answers with a pointer into the text, whose value is the
   * text's plus the offset. */
  int32_t ref = qm4_text_value(rt, "hello");
  const char* hello = qm4_text(rt, ref);
  CHECK(hello != NULL && strcmp(hello, "hello") == 0);
  CHECK(qm4_value_of_text(rt, qm4_strchr(rt, hello, 'l')) == ref + 2);
  CHECK(qm4_strchr(rt, hello, 'z') == NULL);
  fflush(stdout);
  CHECK(qm4_printf3(rt, "%s=%d\n", ref, 7) == 8);

  /* A window is a value; with no display it draws into its picture alone. */
  int32_t w = qm4_aOpenWin(rt, 8, 4, "from C");
  CHECK(w != 0 && !qm4_faulted(rt));
  qm4_aSetPix(rt, w, 2, 1, 0x123456);
  CHECK(qm4_aGetPix(rt, w, 2, 1) == 0x123456);

  /* A value that is no array, window or player: one fault each. */
  CHECK(!qm4_faulted(rt));
  qm4_aArgMaxLstInt(rt, 5, 0, 3);
  CHECK(qm4_faulted(rt) && faults == 1);
  CHECK(strcmp(lastFault, "aArgMaxLstInt: elements 0 to 2 are outside the array") == 0);
  qm4_clear_fault(rt);
  qm4_aSetPix(rt, ref, 0, 0, 0);
  CHECK(faults == 2 && strcmp(lastFault, "aSetPix: ") > 0);
  qm4_APlay_run(rt, ref);
  CHECK(faults == 3 && qm4_faulted(rt));
  CHECK(qm4_text_argument(rt, 7, "prs") == NULL && faults == 4);
  CHECK(strcmp(lastFault, "prs: 7 is not a string") == 0);

  qm4_close(rt);
  return 0;
}
