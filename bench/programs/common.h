/* Shared by the C versions: 32-bit wrap-around arithmetic as QM4 does it. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static inline int32_t add32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
static inline int32_t sub32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
static inline int32_t mul32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
/* Arithmetic shift right by (b & 31), as QM4's ">>". */
static inline int32_t shr32(int32_t a, int32_t b) { return a >> (b & 31); }
