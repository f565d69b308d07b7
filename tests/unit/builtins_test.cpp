// The console, arithmetic and random built-ins, and the printf formatter.
#include <gtest/gtest.h>

#include "test_support.h"

namespace qm4::test {
namespace {



// aRnd(0) and aRnd(-1) both return the raw 32-bit step, so the other cases can be traced from it.
// After seed 0 the first step is 0x2b1f4d63 = 723471715, whose remainders by 100 and by 6 are 15
// and 1. The second, 0x94dacb7a, is printed as -1797600390 but must be divided as unsigned
// 2497366906 to give 6 and 4. The printf case also fixes left-to-right evaluation of arguments.
// The seed that yields only zeros fits a zero state, which an xorshift step maps to itself.
TEST(Builtins, RandomSequenceAfterSeeding) {
  expectRuns({
      {"aXorShift32_seed(0); [5]{ pr aRnd(100); }", "15 6 0 82 9 "},
      {"aXorShift32_seed(0); [5]{ pr RND(6); }", "1 4 2 0 5 "},
      {"s = -1831433054; aXorShift32_seed(s); [3]{ pr aRnd(1000); }", "0 0 0 "},
      {"aXorShift32_seed(0); printf(\"%x %x\\n\", aRnd(0), aRnd(0));", "2b1f4d63 94dacb7a\n"},
      {"aXorShift32_seed(0); x = aRnd(-1); x = aRnd(-1); print x;", "-1797600390\n"},
  });
}

// In this 16.16 format 65536 is 1.0, and it is also a full turn for angles, so sin(16384) is
// 65536. Results are cut, not rounded: sin(8192) is 46340.95 and prints 46340. The 64-bit product
// is kept before the shift (2^30 * 8 >> 33 is 1), and a shift of 64 acts as 0. aRgb8 does not mask
// its parts, so a green of 256 carries into red. With crossed limits, as in aSaturateInt(5, 10,
// 0), the upper one wins.
TEST(Builtins, FixedPointAndIntegerHelpers) {
  expectRuns({
      {"print aFf16Sin(16384); print aFf16Sin(8192); print aFf16Sin(32768); print aFf16Cos(32768);"
       " print aFf16Sin(-16384);",
       "65536\n46340\n0\n-65536\n-65536\n"},
      {"print aFf16Sqrt(65536); print aFf16Sqrt(131072); print aFf16Sqrt(1); print aFf16Sqrt(2147483647);"
       " print aFf16Sqrt(-1);",
       "65536\n92681\n256\n11863283\n-2147483648\n"},
      {"print aMul64Shr(65536, 65536, 16); print aMul64Shr(-1, 1, 40); print aMul64Shr(0x40000000, 8, 33);"
       " print aMul64Shr(3, 5, 64);",
       "65536\n-1\n1\n15\n"},
      {"printf(\"%06X %06X %06X\\n\", aRgb8(1, 2, 3), aRgb8(255, 128, 0), aRgb8(0, 256, 0));",
       "010203 FF8000 010000\n"},
      {"print aSaturateInt(5, 10, 0); print aSaturateInt(-3, 0, 9); print aSaturateInt(4, 0, 9);", "0\n0\n4\n"},
      {"print aMaxInt(3, -4); print aMaxInt(-4, 3);", "3\n3\n"},
      {"print aMoveDx(AWinKey_Left); print aMoveDx(AWinKey_Right); print aMoveDx(65);"
       " print aMoveDy(AWinKey_Up); print aMoveDy(AWinKey_Down); print aMoveDy(AWinKey_Left);",
       "-1\n1\n0\n-1\n1\n0\n"},
      {"printf(\"%x %x %x %x\\n\", AWin_col16(0), AWin_col16(9), AWin_col16(15), AWin_col16(17));",
       "0 aa aaaaaa ff\n"},
      {"lo = 10; hi = 0; AUpdateMinMax(lo, hi, 5); print lo; print hi; AUpdateMinMax(lo, hi, 7); print lo;"
       " print hi;",
       "5\n5\n5\n7\n"},
      {"a = 1; b = 2; ASwapTmp(a, b, t); print a; print b; print t;", "2\n1\n1\n"},
  });
}

// The range is half-open, so (q, 0, 4) looks at elements 0 to 3. Of equal maxima aArgMaxLstInt
// takes the last, here index 2 of {3, 7, 7, 2}. An empty range returns its start without a bounds
// error, even when that start is past the array, as with 5, 5.
TEST(Builtins, ArgMax) {
  expectRuns({
      {"int q[4] = {3, 7, 7, 2}; print aArgMaxLstInt(q, 0, 4); print aArgMaxLstInt(q, 5, 5);"
       " print aArgMaxLstInt(q, 3, 4);",
       "2\n5\n3\n"},
      {"int q[3] = {9, 1, 1}; [20]{ pr aArgMaxRndInt(q, 0, 3); }",
       "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "},
      {"int q[4] = {3, 7, 7, 2}; print aArgMaxLstInt(q, 0, 5);",
       "run error : aArgMaxLstInt: elements 0 to 4 are outside the array\n"},
      {"print aArgMaxRndInt(5, 0, 3);", "run error : aArgMaxRndInt: elements 0 to 2 are outside the array\n"},
  });
  // Both maxima are chosen, and one generator step is used per call.
  Interpreter in;
  // pr puts a space after each number, so searching for "1 " finds a printed index. Indexes 0 and
  // 3 hold smaller values and must not appear.
  std::string out = in.run("int q[4] = {3, 7, 7, 2}; [200]{ pr aArgMaxRndInt(q, 0, 4); }");
  EXPECT_NE(out.find("1 "), std::string::npos);
  EXPECT_NE(out.find("2 "), std::string::npos);
  EXPECT_EQ(out.find("0 "), std::string::npos);
  EXPECT_EQ(out.find("3 "), std::string::npos);
  // Reseeding makes this independent of the 200 calls before. The first step after seed 0 is used
  // up by the tie, so aRnd(0) must return the second one, -1797600390.
  EXPECT_EQ(in.run("aXorShift32_seed(0); int q[2] = {1, 1}; x = aArgMaxRndInt(q, 0, 2); print aRnd(0);"),
            "-1797600390\n");
}

// pris and prs each add a space after their value and prsp writes one more, which gives the two
// spaces before "ab". A null reference makes strchr return 0, while a nonzero number that is no
// string stops the run. printf takes at most four values after the format: a missing one reads as
// 0, a fifth is a syntax error.
TEST(Builtins, ConsoleOutputAndStrings) {
  expectRuns({
      {"pris 5; pris -3; prsp; prs \"ab\"; prlf;", "5 -3  ab \n"},
      {"s = \"hello\"; prints strchr(s, 'l'); print strchr(s, 0) - s; print strchr(s, 'z');", "llo\n5\n0\n"},
      {"s = \"hello\"; prints s + 2; prs s + 4; prlf;", "llo\no \n"},
      {"print strchr(0, 'a');", "0\n"},
      {"print strchr(77, 'a');", "run error : strchr: 77 is not a string\n"},
      {"prs 99;", "run error : prs: 99 is not a string\n"},
      {"n = printf(\"%d|%s\\n\", 42, \"ok\"); print n;", "42|ok\n6\n"},
      {"PRINTF(\"%d %d %d %d %d\\n\", 1, 2, 3, 4);", "1 2 3 4 0\n"},
      {"printf(\"%d %d %d %d %d\\n\", 1, 2, 3, 4, 5);",
       "syntax error : printf ( \"%d %d %d %d %d\\n\" , 1 , 2 , 3 ,\n"},
      {"CLS; print 1;", "1\n"},
  });
}

// Values are 32-bit integers, so the length modifiers change nothing and %f, %e and %g convert an
// integer. A negative width passed through * means left alignment, as in C. %n writes nothing, and
// an unknown conversion such as %q is copied as it stands.
TEST(Builtins, PrintfFormatter) {
  expectRuns({
      {"printf(\"[%5d|%-5d|%05d|%+d]\\n\", 42, 42, 42, 42);", "[   42|42   |00042|+42]\n"},
      {"printf(\"[% d|%+d|%+d]\\n\", 42, -1, 0);", "[ 42|-1|+0]\n"},
      {"printf(\"[%x|%X|%#x|%o]\\n\", 255, 255, 255, 8);", "[ff|FF|0xff|10]\n"},
      {"printf(\"[%#o|%#x|%u]\\n\", 8, 0);", "[010|0|0]\n"},
      {"printf(\"[%u|%i|%.3d|%.0d]\\n\", -1, -5, 7, 0);", "[4294967295|-5|007|]\n"},
      {"printf(\"[%c%c|%3c]\\n\", 'o', 'k', 'x');", "[ok|  x]\n"},
      {"printf(\"[%s|%.2s|%6s|%-6s]\\n\", \"abc\", \"abc\", \"abc\", \"abc\");", "[abc|ab|   abc|abc   ]\n"},
      {"printf(\"[%*d|%-*d]\\n\", 4, 7, 3, 8);", "[   7|8  ]\n"},
      {"printf(\"[%.*d|%*d]\\n\", 2, 9, -3, 1);", "[09|1  ]\n"},
      {"printf(\"[%ld|%hhd|%lld|%zu]\\n\", 1, 2, 3, 4);", "[1|2|3|4]\n"},
      {"printf(\"[%f|%.2f|%e|%g]\\n\", 3, 2, 1000000, 7);", "[3.000000|2.00|1.000000e+06|7]\n"},
      {"printf(\"[%5.1f|%08.2f|%-6g]\\n\", 1, -3, 5);", "[  1.0|-0003.00|5     ]\n"},
      {"printf(\"[%%|%n|%q|%]\\n\", 1);", "[%||%q|%]\n"},
      {"printf(\"%s\\n\", 0);", "(null)\n"},
      {"printf(\"%s\\n\", 12);", "run error : printf: %s reference outside the memory of the program\n"},
      {"printf(5);", "run error : printf: the format 5 is not a string\n"},
      {"printf(\"%d %d %d\\n\");", "0 0 0\n"},
  });
}

TEST(Builtins, HugeWidthIsWrittenNotAllocated) {
  Interpreter in;
  std::string out = in.run("n = printf(\"%3000000d|\", 1); print n;");
  // The padded number takes 3,000,000 characters and the bar one more, which is the count printf
  // returns. Printing that count adds seven digits and a newline, hence the 8.
  EXPECT_EQ(out.size(), 3000001u + 8u);
  EXPECT_EQ(out.substr(out.size() - 11), " 1|3000001\n");
}

}  // namespace
}  // namespace qm4::test
