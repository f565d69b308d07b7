// The token table and the lexer: codes, slot values, string decoding and the
// characters that start no token.
#include <gtest/gtest.h>

#include "test_support.h"

namespace qm4::test {
namespace {

// Gives the token texts in brackets, joined by spaces. Whatever tokenize prints is caught and
// returned instead, so a case sees either the tokens or the syntax error.
std::string tokens(Interpreter& in, const std::string& text) {
  compiler::Tokens t;
  std::string err = captureStdout([&] { compiler::tokenize(in.compiler(), text.c_str(), t); });
  if (!err.empty()) return err;
  std::string out;
  for (int32_t code : t) {
    // Code 0, the empty text, marks the end; the list holds more entries behind the last real
    // token.
    if (code == 0) break;
    if (!out.empty()) out += " ";
    out += "[" + in.c->program.tokenText[code] + "]";
  }
  return out;
}

TEST(Lexer, PredefinedCodesAreFixed) {
  Interpreter in;
  const char* expected[] = {"", ";", ":", "!", "==", "!=", "<", ">=", "<=", ">", "(", ")", "[", "]",
                            "{", "}", "+", "-", "*", "/", "%", "&", "^", ">>", "++", "=", ",",
                            ".!", ".%", ".&", "0", "1", "&&", "||"};
  for (int k = 0; k < int(std::size(expected)); ++k)
    EXPECT_EQ(in.c->program.tokenText[k], expected[k]) << k;
  EXPECT_EQ(in.c->program.tokenText[34], "_t0");
  EXPECT_EQ(in.c->program.tokenText[43], "_t9");
  EXPECT_EQ(in.c->program.tokenText[44], ":<");
  EXPECT_EQ(in.c->program.tokenText[45], ":<=");
  EXPECT_EQ(in.c->program.tokenText[46], "_tc0");
  EXPECT_EQ(in.c->program.tokenText[47], "+=");
  EXPECT_EQ(in.c->program.tokenText[54], ">>=");
  EXPECT_EQ(in.c->program.var[30], 0);
  EXPECT_EQ(in.c->program.var[31], 1);
}

// Operator characters run together, so "x=-1" yields "=-", and a "//" right after "+" is swallowed
// as "+//". An unclosed string ends at the line break. An error quotes at most ten characters,
// starting with the offending one.
TEST(Lexer, CutsTokensByTheirFirstCharacter) {
  Interpreter in;
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"x=-1", "[x] [=-] [1]"},
      {"x = -1;", "[x] [=] [-] [1] [;]"},
      {"12abc 0x1F", "[12abc] [0x1F]"},
      {"a// comment\nb", "[a] [b]"},
      {"a +// joined\n", "[a] [+//] [joined]"},
      {"(a)[b]{c};,", "[(] [a] [)] [[] [b] []] [{] [c] [}] [;] [,]"},
      {"\"ab cd\" 'x'", "[\"ab cd\"] ['x']"},
      {"\"open\nnext", "[\"open] [next]"},
      {"#?~|", "[#?~|]"},
      {"   \t\r\n", ""},
      {"a @b", "syntax error : @b\n"},
      {"$1234567890123", "syntax error : $123456789\n"},
      {"\x0c", "syntax error : \x0c\n"},
      {"\x80", "syntax error : \x80\n"},
      {"a\\b", "syntax error : \\b\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(tokens(in, k.text), k.expected) << k.text;
}

// A leading 0 means octal, so "08" stops at the 8 and leaves 0. A character literal takes the byte
// after the quote as signed: '\n' gives 92, the backslash itself, and byte 0xE9 gives 233 - 256 =
// -23.
TEST(Lexer, NumberAndCharacterSlots) {
  Interpreter in;
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0x1024", 4132}, {"010", 8}, {"08", 0}, {"0xFFFFFFFF", 2147483647},
      {"99999999999", 2147483647}, {"12abc", 12}, {"abc", 0}, {"'a'", 97},
      {"'\\n'", 92}, {"'\xe9'", -23}, {"'", 0},
  };
  for (const Case& k : cases) {
    compiler::Tokens t;
    compiler::tokenize(in.compiler(), k.text, t);
    EXPECT_EQ(in.c->program.var[t[0]], k.value) << k.text;
  }
  // The same number in two forms: two codes, one value.
  compiler::Tokens t;
  compiler::tokenize(in.compiler(), "16 0x10", t);
  EXPECT_NE(t[0], t[1]);
  EXPECT_EQ(in.c->program.var[t[0]], in.c->program.var[t[1]]);
}

// \n and \r become control characters, while \t just loses its backslash. The last character is
// dropped even when it is no quote, so an unclosed "abc gives ab. Byte 0x82 takes the next byte
// with it, so a backslash there is no escape.
TEST(Lexer, StringLiteralsAreDecoded) {
  Interpreter in;
  struct Case {
    const char* text;
    const char* decoded;
  } cases[] = {
      {"\"a\\nb\"", "a\nb"},   {"\"a\\rb\"", "a\rb"},    {"\"a\\tb\"", "atb"},
      {"\"a\\\\b\"", "a\\b"},  {"\"ab\\\"", "ab\""},      {"\"abc", "ab"},
      {"\"\"", ""},            {"\"\x82\\\"", "\x82\\"},   {"\"\x82", ""},
  };
  for (const Case& k : cases) {
    compiler::Tokens t;
    compiler::tokenize(in.compiler(), k.text, t);
    // The slot holds a reference into the arena, not a pointer; the arena turns it into text.
    const char* s = in.c->rt.arena.string(uint32_t(in.c->program.var[t[0]]));
    ASSERT_NE(s, nullptr) << k.text;
    EXPECT_STREQ(s, k.decoded) << k.text;
  }
}

TEST(Lexer, TooLongTokenIsASyntaxError) {
  Interpreter in;
  std::string ok(9999, 'a'), tooLong(10000, 'b');
  EXPECT_EQ(tokens(in, ok), "[" + ok + "]");
  EXPECT_EQ(tokens(in, tooLong), "syntax error : bbbbbbbbbb\n");
}

TEST(Lexer, TheNinehundredNinetyNinthTokenEndsTheProcess) {
  Interpreter in;
  int first = in.c->session.tokenCount;
  // The predefined texts hold the first codes and each new text takes the next free one, so "n"
  // plus k gets code k. The lookup of "n100" below relies on this.
  for (int k = first; k <= kMaxTokenCode; ++k)
    compiler::internToken(in.c->session, "n" + std::to_string(k));
  EXPECT_EQ(in.c->session.tokenCount, kMaxTokenCode + 1);
  EXPECT_THROW(compiler::internToken(in.c->session, "one_more"), CapacityExhausted);
  // Known texts still resolve.
  EXPECT_EQ(compiler::internToken(in.c->session, "n100"), 100);
}

}  // namespace
}  // namespace qm4::test
