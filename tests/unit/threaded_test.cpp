// The executor's threaded form: array checks on references made by
// arithmetic, code at the ic's capacity, and code that the compiler never
// produces (a jump into an extension slot, a jump between slots).
#include <gtest/gtest.h>

#include "test_support.h"

namespace qm4::test {
namespace {

TEST(Threaded, ArrayChecksOnDerivedReferences) {
  expectRuns({
      // a + 4 is an array whose length is a[0] and whose elements are a[1]..
      {"int a[4]; a[0] = 2; b = a + 4; b[1] = 7; print a[2];", "7\n"},
      {"int a[4]; a[0] = 2; b = a + 4; b[2] = 7;", "run error : index 2 is outside the array\n"},
      // A stored length that reaches past the arena's end is no licence.
      {"int a[2]; a[0] = 2000000; b = a + 4; b[1999999] = 1;",
       "run error : index 1999999 is outside the array\n"},
      {"int a[2]; b = a - 100000; print b[0];", "run error : index 0 is outside the array\n"},
      {"x = 0; print x[0];", "run error : index 0 is outside the array\n"},
      {"x = 63; print x[0];", "run error : index 0 is outside the array\n"},
      {"x = -4; x[0] = 1;", "run error : index 0 is outside the array\n"},
      {"int a[3]; i = -2147483647 - 1; print a[i];", "run error : index -2147483648 is outside the array\n"},
      // A reference off a 4-byte boundary reaches no array, though the word
      // before it, read as a length, is large.
      {"int a[4]; a[0] = 32767; b = a + 2; print b[0];", "run error : index 0 is outside the array\n"},
      {"int a[4]; a[0] = -1; b = a + 1; b[1] = 3;", "run error : index 1 is outside the array\n"},
      {"int a[4]; a[0] = -1; b = a + 3; print b[0];", "run error : index 0 is outside the array\n"},
      // Aligned references far above the arena.
      {"x = -64; print x[0];", "run error : index 0 is outside the array\n"},
      {"x = 1073741824; x[3] = 1;", "run error : index 3 is outside the array\n"},
  });
}

TEST(Threaded, ArraysMadeDuringTheRunAreReachable) {
  // The bounds the checks use must follow allocations of the same run.
  expectRuns({
      {"[i= 0:<3]{ int a[1000]; a[999] = i; } print a[999];", "2\n"},
      {"int a[10]; int b[100000]; b[99999] = 5; print b[99999] + a[9];", "5\n"},
  });
}

TEST(Threaded, CodeAtTheIcCapacity) {
  // 1,990 one-slot instructions, then the print and the end.
  std::string text = "x = 0;";
  for (int k = 0; k < 1989; ++k) text += " x = x + 1;";
  text += " print x;";
  Interpreter in;
  EXPECT_EQ(in.run(text), "1989\n");
  // A shorter text afterwards runs only its own code.
  EXPECT_EQ(in.run("print x + 1;"), "1990\n");
}

// Runs hand-written code that no compilation produces.
std::string runCode(std::initializer_list<int32_t> words) {
  Interpreter in;
  int k = 0;
  for (int32_t w : words) in.c->program.ic[k++] = w;
  return captureStdout([&] { exec::run(in.c->machine, 0); });
}

TEST(Threaded, CodeTheCompilerNeverProduces) {
  using namespace exec;
  // A jump onto the extension slot of a four-argument built-in.
  EXPECT_EQ(runCode({OpJmp, 0, 10, 0, 0, OpSetPix, 34, 30, 30, 30, OpExt, 30, 0, 0, 0, OpEnd, 0, 0, 0, 0}),
            "run error : opcode 33 cannot be executed\n");
  // Jumps between slot starts and past the end of the code.
  EXPECT_EQ(runCode({OpJmp, 0, 3, 0, 0, OpEnd, 0, 0, 0, 0}), "run error : a jump leaves the code\n");
  EXPECT_EQ(runCode({OpCmpJmpEqu, 0, 500, 30, 30, OpEnd, 0, 0, 0, 0}), "run error : a jump leaves the code\n");
  EXPECT_EQ(runCode({OpCmpJmpEqu, 0, -5, 30, 31, OpPrint, 31, 0, 0, 0, OpEnd, 0, 0, 0, 0}), "1\n");
  // The first number past the instruction set.
  EXPECT_EQ(runCode({kOpcodeCount, 0, 0, 0, 0, OpEnd, 0, 0, 0, 0}),
            "run error : opcode " + std::to_string(kOpcodeCount) + " cannot be executed\n");
  // A slot operand outside the variable table reads slot 0, which holds 0.
  EXPECT_EQ(runCode({OpPrint, 5000, 0, 0, 0, OpEnd, 0, 0, 0, 0}), "0\n");
}

}  // namespace
}  // namespace qm4::test
