// Blocks typed over several lines: which lines leave a block open, and how
// the kept lines are compiled once it closes.
#include "test_support.h"

namespace qm4 {
namespace {

TEST(Continuation, OpenBlocksCountsBracesAsTheLexerSeesThem) {
  struct Case {
    const char* text;
    int open;
  } cases[] = {
      {"for (i = 0; i < 3; i++) {", 1},
      {"if (a) { if (b) {", 2},
      {"if (a) { x = 1; }", 0},
      {"}", -1},
      {"s = \"{\"; c = '{';", 0},           // literals
      {"x = 1; // {", 0},                   // a comment
      {"x = 1 +// {", 1},                   // "+//" is one operator, no comment
      {"s = \"{ unclosed", 0},              // a string runs to the end of the line
      {"s = \"a\nb {", 1},                  // ... and stops at the line feed
      {"[3]{ pr _tc0;", 1},
      // A closing quote ends its literal and opens none: what follows is code.
      {"u = \"a\"; if (1) {", 1},
      {"s = \"}\"; t = \"{\"; if (1) {", 1},
      {"s = \"\"; if (1) {", 1},
      {"s = \"a\\\"; if (1) {", 1},      // a backslash does not carry the literal on
      {"c = '\"'; if (1) {", 1},           // a quote as a character
      {"c = '}'; d = '{'; while (1) {", 1},
      {"s = \"a\" \"{\"; }", -1},
      {"s = \"//\"; if (1) {", 1},          // no comment inside a literal
      {"if (1) { // }", 1},
  };
  for (const Case& k : cases) EXPECT_EQ(shell::openBlocks(k.text), k.open) << k.text;
}

TEST(Continuation, KeptLinesRunAsOneTextWhenTheBlockCloses) {
  test::Interpreter in;
  shell::BlockContinuation blocks(false);
  auto feed = [&](std::string line) {
    return test::captureStdout([&] { EXPECT_TRUE(shell::feedTypedLine(*in.c, blocks, line)); });
  };
  EXPECT_EQ(feed("for (i = 0; i < 3; i++) {"), "");
  EXPECT_TRUE(blocks.continuing());
  EXPECT_EQ(feed("pr i;"), "");
  EXPECT_EQ(feed("}"), "0 1 2 ");
  EXPECT_FALSE(blocks.continuing());
  // A command is no source text: its braces open nothing.
  EXPECT_EQ(feed("prlimit {"), "");
  EXPECT_FALSE(blocks.continuing());
  // An empty line ends a block left open, which then fails to compile.
  feed("while (1) {");
  EXPECT_EQ(feed(""), "block nesting error (bd=10, lbd=10)\n");
  blocks.abandon();
  EXPECT_FALSE(blocks.continuing());
}

}  // namespace
}  // namespace qm4
