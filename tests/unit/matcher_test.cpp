// The phrase matcher: wildcards, bracket-balanced runs and their captures.
#include <gtest/gtest.h>

#include "test_support.h"

namespace qm4::test {
namespace {

struct Match {
  bool matched;
  int32_t end;
  int32_t a, b;  // captures 2 and 3
};

// The token list ends in four spare entries, and the first of them, just behind the text, becomes
// the ";". Matching starts at r[0]; r[1] receives the index after the last matched token.
Match match(Interpreter& in, int id, const char* pattern, const char* text) {
  compiler::Tokens t;
  compiler::Compiler c(in.c->session);
  compiler::tokenize(c, text, t);
  t[t.size() - 4] = tok::Semicolon;  // as the statement compiler does
  compiler::Captures r{};
  r[0] = 0;
  bool ok = compiler::matchPhrase(c, id, pattern, t, r);
  return {ok, ok ? r[1] : -1, r[2], r[3]};
}

// A "%2" run goes from capture 2 up to, not including, capture 3. In "printf(f(x, y), b)" it spans
// tokens 2 to 8: the comma inside the inner brackets is passed over and the one at 8 ends it. "%"
// needs at least one token, while "&" also matches none.
TEST(Matcher, WildcardsAndRuns) {
  Interpreter in;
  struct Case {
    int id;
    const char* pattern;
    const char* text;
    bool matched;
    int32_t end, capture2, capture3;
  } cases[] = {
      {900, "print %2;", "print a + b;", true, 5, 1, 4},
      {900, "print %2;", "print ;", false, -1, 1, 1},
      {901, "&2;", ";", true, 1, 0, 0},
      {902, "printf(%2)", "printf(a, b)", false, -1, 2, 3},
      {903, "printf(%2, %4)", "printf(f(x, y), b)", true, 11, 2, 8},
      {904, "if (%2) goto !4;", "if ((a) == b) goto x;", true, 11, 2, 7},
      {905, "(%2)", "(a; b)", false, -1, 1, 2},
      {906, "!2:", "x:", true, 2, 0, 0},
      {907, "!2 = !3;", "x = ;", true, 4, 0, 2},
      {908, "[%2]=", "[a[i]] = 1", true, 7, 1, 5},
      {909, "!2", "", true, 1, 0, 0},  // the one-token wildcard takes the ";"
  };
  for (const auto& k : cases) {
    Match m = match(in, k.id, k.pattern, k.text);
    EXPECT_EQ(m.matched, k.matched) << k.pattern << " on " << k.text;
    if (!k.matched) continue;
    EXPECT_EQ(m.end, k.end) << k.pattern << " on " << k.text;
    // Two zeros in the table mean that the captures are not compared.
    if (k.capture2 || k.capture3) {
      EXPECT_EQ(m.a, k.capture2) << k.pattern << " on " << k.text;
      EXPECT_EQ(m.b, k.capture3) << k.pattern << " on " << k.text;
    }
  }
}

// Later texts under a known id are ignored, so every different pattern needs its own id.
TEST(Matcher, FirstTextOfAnIdIsKept) {
  Interpreter in;
  EXPECT_TRUE(match(in, 910, "alpha", "alpha").matched);
  EXPECT_TRUE(match(in, 910, "beta", "alpha").matched);
  EXPECT_FALSE(match(in, 910, "beta", "beta").matched);
}

// Without the leading space "!2" is a wildcard and takes y; with it, "!" must stand in the text.
TEST(Matcher, APatternStartingWithASpaceKeepsItsOperators) {
  Interpreter in;
  EXPECT_TRUE(match(in, 911, " x !2", "x ! 2").matched);
  EXPECT_FALSE(match(in, 911, " x !2", "x y 2").matched);
  EXPECT_TRUE(match(in, 912, "x !2", "x y").matched);
}

}  // namespace
}  // namespace qm4::test
