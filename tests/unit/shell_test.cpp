// The shell's settings: the numbers that "prlimit " and "casm " read.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace qm4::test {
namespace {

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

}  // namespace
}  // namespace qm4::test
