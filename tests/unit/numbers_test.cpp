// Reading numbers from text: the integer reader as a 32-bit strtol that
// saturates, the real reader as strtod in the "C" locale, and the prefix
// test that aInput reads a stream with.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/runtime.h"

namespace qm4 {
namespace {

// Digits beyond the range are still consumed, so the end pointer lands after the whole number and
// not where the overflow began. The row with 2^64 + 5 would give 5 if the sum were allowed to wrap
// in 64 bits.
TEST(Numbers, IntegersSaturateAt32Bits) {
  struct Case {
    const char* text;
    int base;
    int32_t value;
    // A prefix without a digit after it counts as a plain zero: "0xg" takes one character and
    // leaves "xg". In base 0 a leading 0 means octal, so "09" also stops after its first
    // character.
    int used;  // characters taken, 0 when no number is there
  };
  const Case cases[] = {
      {"ffffffff", 16, INT32_MAX, 8},
      {"100000001", 16, INT32_MAX, 9},
      {"-80000001", 16, INT32_MIN, 9},
      {"-80000000", 16, INT32_MIN, 9},
      {"7fffffff", 16, INT32_MAX, 8},
      {"-7fffffff", 16, -INT32_MAX, 9},
      {" \t0x1fz", 16, 31, 6},
      {"0xg", 16, 0, 1},
      {"x1", 16, 0, 0},
      {"-", 16, 0, 0},
      {"", 16, 0, 0},
      {"2147483647", 10, INT32_MAX, 10},
      {"2147483648", 10, INT32_MAX, 10},
      {"-2147483648", 10, INT32_MIN, 11},
      {"-2147483649", 10, INT32_MIN, 11},
      {"99999999999999999999999", 10, INT32_MAX, 23},
      {"18446744073709551621", 10, INT32_MAX, 20},  // 2^64 + 5
      {"+12ab", 10, 12, 3},
      {"0x10", 0, 16, 4},
      {"010", 0, 8, 3},
      {"09", 0, 0, 1},
      {"0X7FFFFFFF0", 0, INT32_MAX, 11},
      {"12", 0, 12, 2},
  };
  for (const Case& k : cases) {
    const char* end = nullptr;
    EXPECT_EQ(readInteger(k.text, k.base, &end), k.value) << k.text;
    EXPECT_EQ(end - k.text, k.used) << k.text;
  }
}

TEST(Numbers, RealsReadAsInTheCLocale) {
  struct Case {
    const char* text;
    double value;
    int used;
  };
  const Case cases[] = {
      {"12.9", 12.9, 4},     {" -0.5x", -0.5, 5},  {"1e3", 1000, 3},     {"1e", 1, 1},
      {"1e+", 1, 1},         {"2E-1", 0.2, 4},     {".5", 0.5, 2},       {"5.", 5, 2},
      {".", 0, 0},           {"+", 0, 0},          {"1,5", 1, 1},        {"0x10", 16, 4},
      {"0x1p4", 16, 5},      {"0x.8", 0.5, 4},     {"0x", 0, 1},         {"1e99999", HUGE_VAL, 7},
      {"-1e99999", -HUGE_VAL, 8}, {"1e-99999", 0, 8}, {"inFinity", HUGE_VAL, 8}, {"-inf", -HUGE_VAL, 4},
      {"abc", 0, 0},
      {"0.000123e99999", HUGE_VAL, 14}, {"12345.678e-99999", 0, 16},
  };
  for (const Case& k : cases) {
    const char* end = nullptr;
    EXPECT_EQ(readReal(k.text, &end), k.value) << k.text;
    EXPECT_EQ(end - k.text, k.used) << k.text;
  }
  // Many digits after the point still leave the value below the smallest
  // double; so do many zeros before the first digit with a positive exponent.
  const char* end = nullptr;
  for (const std::string& tiny : {"1." + std::string(400, '0') + "e-330", "0." + std::string(400, '0') + "1e70"}) {
    EXPECT_EQ(readReal(tiny.c_str(), &end), 0.0) << tiny;
    EXPECT_EQ(size_t(end - tiny.c_str()), tiny.size());
  }
  // So many digits before the point, with no exponent, are past the largest.
  const std::string huge = "1" + std::string(400, '0');
  EXPECT_EQ(readReal(huge.c_str(), &end), HUGE_VAL);
  EXPECT_EQ(size_t(end - huge.c_str()), huge.size());
  EXPECT_TRUE(std::isnan(readReal("nan(12)", &end)));
  EXPECT_EQ(std::string(end), "");
  // Letters of any case, the first of the alphabet too.
  EXPECT_TRUE(std::isnan(readReal("NAN(AZ_9)x", &end)));
  EXPECT_EQ(std::string(end), "x");
  EXPECT_EQ(readReal("0XAP1", &end), 20);
  EXPECT_EQ(std::string(end), "");
}

// True means that the text is a number or could still grow into one, which is looser than what the
// reader accepts: "1e-" passes here because a digit may follow. Once nothing can repair the text,
// as with the second point in "1.2.3", the answer is false.
TEST(Numbers, StreamPrefixes) {
  for (const char* text : {"", "-", "+.", "1e", "1e-", "0x", "0x.", "0x1p", "in", "infinit", "n",
                           "nan(ab_1", "nan(1)", "3.25e+7"}) {
    EXPECT_TRUE(couldBecomeReal(text)) << text;
  }
  for (const char* text : {"a", "-x", ".e", "1e+x", "1ee", "0xg", "nan(1))", "infinityx", "1.2.3"}) {
    EXPECT_FALSE(couldBecomeReal(text)) << text;
  }
}

}  // namespace
}  // namespace qm4
