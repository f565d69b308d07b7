// The shell's settings: the numbers that "prlimit " and "casm " read; the
// help of one name, whose example prints what the help says it prints; the
// names Tab offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace qm4::test {
namespace {

// Tab offers the session's variables and labels, never a number, an
// operator or one of the compiler's own names.
TEST(Shell, TabOffersTheSessionsNamesOnly) {
  Interpreter in;
  in.run("count = 5; x2 = count + 17; if (x2 > 3) { x2 = x2 * 2; } here: print x2;");
  size_t start = 0;
  std::vector<std::string> offered;
  for (const platform::Completion& w : shell::completionsFor(*in.c, "print ", start))
    offered.push_back(w.text);
  EXPECT_EQ(start, 6u);
  auto has = [&](const std::string& word) {
    return std::find(offered.begin(), offered.end(), word) != offered.end();
  };
  for (const char* word : {"count", "x2", "here", "aRnd", "print"}) EXPECT_TRUE(has(word)) << word;
  for (const char* word : {"5", "17", "3", "2", "+", "*", ">", "=", ";", "(", "{", "_t0", "_l0"})
    EXPECT_FALSE(has(word)) << word;
}

TEST(Shell, SettingsReadTheirNumbers) {
  struct Case {
    const char* line;
    int32_t printLimit;
    int32_t casm;
  };
  const Case cases[] = {
      {"prlimit 60000", 60000, 0},  {"prlimit 60000.5", -1, 0}, {"prlimit 12.9", 12, 0},
      {"PRLIMIT 0x10", 16, 0},      {"prlimit 1e3", 1000, 0},   {"prlimit 0.5", 0, 0},
      {"prlimit 0", -1, 0},         {"prlimit x", -1, 0},       {"prlimit -3", -1, 0},
      {"casm 0x100000000", 500, INT32_MAX}, {"casm 010", 500, 8}, {"casm -0", 500, 0},
      {"casm  -12abc", 500, -12},
  };
  for (const Case& k : cases) {
    Interpreter in;
    std::string line = k.line;
    captureStdout([&] { shell::handleLine(*in.c, line.data(), false); });
    EXPECT_EQ(in.c->rt.printLimit, k.printLimit) << k.line;
    EXPECT_EQ(in.c->machine.casm, k.casm) << k.line;
  }
}

// A "|" written "\\|" in the reference's tables stays inside its cell.
TEST(Shell, HelpOfANameShowsItsExampleAndWhatItPrints) {
  struct Case {
    const char* name;
    const char* says;
    const char* example;
    const char* prints;
  } cases[] = {
      {"printf", "flags and the h/hh/l modifiers", "printf(\"%05d|%-3x|%s\\n\", 42, 255, \"ok\");",
       "00042|ff |ok"},
      {"aRgb8", "r << 16 | g << 8 | b, parts not masked", "printf(\"%x\\n\", aRgb8(255, 128, 0));", "ff8000"},
      {"aRnd", "the next xorshift number below n", "aXorShift32_seed(0); pr aRnd(100); pr aRnd(100);",
       "15 6"},
  };
  for (const Case& k : cases) {
    std::string shown = captureStdout([&] { shell::printHelp(k.name); });
    EXPECT_NE(shown.find(k.says), std::string::npos) << k.name << "\n" << shown;
    EXPECT_NE(shown.find(std::string("  example: ") + k.example + "\n"), std::string::npos)
        << k.name << "\n" << shown;
    EXPECT_NE(shown.find(std::string("  prints:  ") + k.prints + "\n"), std::string::npos)
        << k.name << "\n" << shown;
    Interpreter in;
    std::string out = in.run(k.example);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    EXPECT_EQ(out, k.prints) << k.name;
  }
}

}  // namespace
}  // namespace qm4::test
