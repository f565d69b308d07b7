/*
 * Allocates eight bytes from a new arena and expects a nonzero reference.
 */
#include <gtest/gtest.h>
#include "runtime/runtime.h"
TEST(Smoke, Arena) { qm4::Arena a; EXPECT_NE(a.allocate(8), 0u); }
