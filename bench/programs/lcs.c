/*
 * Prints the length of the longest common subsequence of two generated four-letter sequences,
 * keeping just two rows of the table.
 */
#include "common.h"
int main(void) {
  int32_t n = 10000;
  int32_t* sa = calloc(n, sizeof *sa);
  int32_t* sb = calloc(n, sizeof *sb);
  int32_t* prev = calloc(n + 1, sizeof *prev);
  int32_t* cur = calloc(n + 1, sizeof *cur);
  int32_t x = 7;
  for (int32_t i = 0; i < n; i++) {
    x = add32(mul32(x, 1103515245), 12345);
    sa[i] = (x >> 16) & 3;
    x = add32(mul32(x, 1103515245), 12345);
    sb[i] = (x >> 16) & 3;
  }
  for (int32_t i = 0; i < n; i++) {
    int32_t c = sa[i];
    for (int32_t j = 0; j < n; j++) {
      if (sb[j] == c) {
        cur[j + 1] = prev[j] + 1;
      } else {
        int32_t u = prev[j + 1], l = cur[j];
        cur[j + 1] = u > l ? u : l;
      }
    }
    /* Swapping the pointers reuses both rows; stale values in cur are overwritten before they are
       read, and cur[0] stays 0. */
    int32_t* t = prev;
    prev = cur;
    cur = t;
  }
  printf("%d\n", prev[n]);
  return 0;
}
