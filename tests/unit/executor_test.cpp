// The executor: the results of the core operations, the print limit, the
// array operations and the run-time faults that end a run cleanly.
#include <gtest/gtest.h>

#include "test_support.h"

namespace qm4::test {
namespace {



// Division truncates toward zero and the remainder takes the dividend's sign, so -7 / 2 is -3 with
// -1 left over. Results wrap at 32 bits: 65536 * 65536 is 2^32 and prints 0. A shift count is
// reduced modulo 32, so 5 >> 33 shifts by 1 and gives 2. The && and || rows print x afterwards to
// show that the skipped assignment did not run.
TEST(Executor, ArithmeticAndComparisons) {
  expectRuns({
      {"a = -7; b = 2; print a / b; print a % b;", "-3\n-1\n"},
      {"a = 7; b = -2; print a / b; print a % b;", "-3\n1\n"},
      {"a = 0x7fffffff; print a + 1;", "-2147483648\n"},
      {"a = 0x7fffffff; a = a + 1; print -a;", "-2147483648\n"},
      {"a = 65536; print a * a; print 3 * -5;", "0\n-15\n"},
      {"print 5 >> 33; print -1 >> 7; print -8 >> 1;", "2\n-1\n-4\n"},
      {"print 12 & 10; print 12 ^ 10;", "8\n6\n"},
      {"print 1 < 2; print 2 <= 1; print 3 > 3; print 3 >= 3; print 4 == 4; print 4 != 4;",
       "1\n0\n0\n1\n1\n0\n"},
      {"print 2 + 3 * 4; print (2 + 3) * 4; print 10 - 4 - 3; print 100 / 10 / 5;", "14\n20\n3\n2\n"},
      {"print 1 + 2 == 3 & 1; print 6 ^ 3 & 1;", "1\n7\n"},
      {"a = 3; b = a++; print a; print b; c = ++a; print c;", "4\n3\n5\n"},
      {"x = 5; x += 3; print x; x -= 1; print x; x *= 2; print x; x /= 3; print x; x %= 3; print x;",
       "8\n7\n14\n4\n1\n"},
      {"x = 6; x &= 3; print x; x ^= 7; print x; x = -16; x >>= 2; print x;", "2\n5\n-4\n"},
      {"a = b = c = 7; print a + b + c;", "21\n"},
      {"x = 0; y = 0 && (x = 1); print y; print x;", "0\n0\n"},
      {"x = 0; y = 1 || (x = 1); print y; print x;", "1\n0\n"},
      {"print 2 && 3; print 0 || 0; print 0 || 5;", "1\n0\n1\n"},
  });
}

// In the goto B row the body is entered with i = 3: n becomes 1, i becomes 4, and 4 < 4 then ends
// the loop, hence 1 and 4. A repeat count of zero or below runs no round, and _tc0 is left at the
// count, 3, after [3].
TEST(Executor, ControlFlow) {
  expectRuns({
      {"i = 0; top: i = i + 1; if (i < 3) goto top; print i;", "3\n"},
      {"goto skip; print 1; skip: print 2;", "2\n"},
      {"if (1 < 2) { print 1; } else { print 2; } if (2 < 1) { print 3; } else { print 4; }", "1\n4\n"},
      {"for (i = 0; i < 3; i++) { pr i; }", "0 1 2 "},
      {"for (i = 10; i < 3; i++) { pr i; } print i;", "10\n"},
      // A loop whose bound is its own counter, entered by goto: the counter
      // is incremented before it is compared.
      {"n = 0; i = 3; goto B; for (i = 0; i < i; i++) { B: n++; if (n > 5) break; } print n; print i;", "1\n4\n"},
      {"i = 0; for (;;) { i++; if (i == 5) break; } print i;", "5\n"},
      {"s = 0; for (i = 0; i < 10; i++) { if (i & 1) continue; s += i; } print s;", "20\n"},
      {"i = 0; while (i < 4) { i++; } print i;", "4\n"},
      {"[3]{ pr _tc0; } print _tc0;", "0 1 2 3\n"},
      {"[0]{ pr 1; } n = -2; [n]{ pr 2; } print 9;", "9\n"},
      {"[i= 2:<5]{ pr i; } [j= 1:<=3]{ pr j; }", "2 3 4 1 2 3 "},
      {"print 0:<3;", "0\n1\n2\n"},
      {"print 1:<=3;", "1\n2\n3\n"},
      {"int a[5]; a[0:<5] = 7; print a[4];", "7\n"},
      {"[2]{ [3]{ pr _tc0; } prlf; }", "0 1 2 \n"},
      {"for (i = 0; i < 3; i++) { for (j = 0; j < 3; j++) { if (j == 1) break; pr j; } }", "0 0 0 "},
      {"END; print 1;", ""},
      {"print 1; END; print 2;", "1\n"},
  });
}

// Elements without an initialiser print 0 and values past the length are dropped. An initialiser
// is not evaluated as an expression: {1 + 2} leaves 1, 0, 2 and not 3. Indexing a plain number or
// a string faults even at index 0.
TEST(Executor, ArraysAndInitialisers) {
  expectRuns({
      {"int a[3]; a[1] = 5; print a[0] + a[1];", "5\n"},
      {"int a[4] = {1, -2, 3}; print a[0]; print a[1]; print a[2]; print a[3];", "1\n-2\n3\n0\n"},
      {"int a[2] = {9, 8, 7, 6}; print a[1];", "8\n"},
      {"int a[3] = {1 + 2}; print a[0]; print a[1]; print a[2];", "1\n0\n2\n"},
      {"char s[2] = {'a', 'b'}; print s[1];", "98\n"},
      {"int a[3]; a[3] = 1; print 2;", "run error : index 3 is outside the array\n"},
      {"int a[3]; x = a[-1];", "run error : index -1 is outside the array\n"},
      {"n = -1; int a[n];", "run error : array length -1 is negative\n"},
      {"n = 2147483647; int a[n];", "run error : an array of 2147483647 elements does not fit in memory\n"},
      {"x = 5; x[0] = 1;", "run error : index 0 is outside the array\n"},
      {"s = \"abc\"; x = s[0];", "run error : index 0 is outside the array\n"},
  });
}

TEST(Executor, FaultsEndTheRunAndTheNextLineRuns) {
  Interpreter in;
  // Output printed before the fault is kept, and print 2 is not reached.
  EXPECT_EQ(in.run("x = 1; print 1; y = x / 0; print 2;"), "1\nrun error : division by zero\n");
  EXPECT_EQ(in.run("print 5 % 0;"), "run error : division by zero\n");
  // The quotient 2147483648 does not fit in 32 bits, and in C++ this signed division is undefined,
  // so the executor has to handle a divisor of -1 separately.
  EXPECT_EQ(in.run("m = -2147483647 - 1; print m / -1; print m % -1;"), "-2147483648\n0\n");
  EXPECT_EQ(in.run("prints 12345;"), "run error : prints: 12345 is not a string\n");
  EXPECT_EQ(in.run("prints 0;"), "(null)\n");
  // x was assigned before the first line's fault, and its value survives that fault and the ones
  // after it.
  EXPECT_EQ(in.run("print x;"), "1\n");
}

TEST(Executor, PrintLimit) {
  Interpreter in;
  in.c->rt.printLimit = 3;
  // The fourth pr exceeds the limit: it prints the message instead of its value and ends the run,
  // so 99 is missing.
  EXPECT_EQ(in.run("[i= 1:<=4]{ pr i; } print 99;"), "1 2 3 \n!PRLIMIT!(3)\n");
  in.c->rt.printLimit = 1;
  EXPECT_EQ(in.run("pr 1; pr 2;"), "1 \n!PRLIMIT!(1)\n");
  // pris does not count toward the limit, and the count restarts with each run, so pr 3 is the
  // first one counted.
  EXPECT_EQ(in.run("pris 1; pris 2; pr 3;"), "1 2 3 ");
  in.c->rt.printLimit = -1;
  // A limit of -1 means none: 600 times "0 " is 1200 characters, and "1\n" adds 2.
  EXPECT_EQ(in.run("[600]{ pr 0; } print 1;").size(), 1202u);
}

TEST(Executor, StatePersistsBetweenLines) {
  Interpreter in;
  in.run("x = 41;");
  EXPECT_EQ(in.run("x++; print x;"), "42\n");
  // A literal assigned to keeps its new value.
  in.run("7 = 8;");
  // The literal's slot outlives the run, so a 7 in any later text on this interpreter reads 8.
  EXPECT_EQ(in.run("print 7;"), "8\n");
  EXPECT_EQ(in.run("print AWinKey_Left; print AWinKey_Down; print AWinMode_Xor;"), "4132\n4135\n3\n");
  // Temporaries are ordinary slots.
  in.run("y = 2 * 21 + 0;");
  EXPECT_EQ(in.run("print _t0;"), "42\n");
  // A failed text runs nothing, not even its first statements.
  EXPECT_EQ(in.run("print 1; a b;"), "syntax error : a b ; ;      \n");
}

TEST(Executor, StopFlagEndsTheRun) {
  Interpreter in;
  // The loop has no exit of its own; without this budget the test would hang.
  in.c->machine.instructionBudget = 1000;
  EXPECT_EQ(in.run("loop: goto loop;"), "run error : the instruction budget is used up\n");
}

TEST(Executor, TimeStatement) {
  Interpreter in;
  std::string out = in.run("time;");
  // The measured time varies, so only the fixed text around it is compared.
  EXPECT_EQ(out.substr(0, 6), "time: ");
  EXPECT_EQ(out.substr(out.size() - 6), "[sec]\n");
}

}  // namespace
}  // namespace qm4::test
