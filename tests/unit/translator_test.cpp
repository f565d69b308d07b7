// The C translator: its tokenizer, template matcher and edits, and whole
// translations compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"
#include "translator/translator.h"

namespace qm4::test {
namespace {

using namespace translator;

// A token table and a list over one text, released at the end of the scope.
struct Tokens {
  TokenTable t;
  std::vector<int32_t> codes = std::vector<int32_t>(4096);
  std::vector<char*> starts = std::vector<char*>(4096);
  // The list only borrows the two vectors' storage, so a Tokens must stay where it was built: a
  // copy's list would still point into the original's vectors.
  TokenList list{codes.data(), starts.data(), 4096, 0};
  std::string text;
  WorkText w;

  explicit Tokens(const char* source, int32_t capacity = 4096) : text(source) {
    ecMakeTable(t, defaultMemory());
    // The pass over kFixedTokens is run only to intern those tokens first, which gives them the
    // codes 1 to 22. The pass over the source below fills the same list again from its start, so
    // joined() shows source tokens alone.
    ecTokenize(t, kFixedTokens, list);
    // Growing the string can move its bytes, so this comes before any pointer into it is taken.
    // The added bytes are zeros: they end the source and leave room for edits. With "ab;" and
    // capacity 6, three bytes follow the text, one of them needed for the final zero.
    text.resize(size_t(capacity));
    w = {text.data(), text.data() + std::strlen(source), capacity};
    stop = ecTokenize(t, text.data(), list);
  }
  ~Tokens() { ecReleaseTable(t); }
  // The token texts joined by "|".
  std::string joined() const {
    std::string out;
    for (int32_t k = 0; k < list.count; ++k) out += (k ? "|" : "") + std::string(t.texts[codes[k]]);
    return out;
  }
  // True when every entry's text stands at its start in the work text.
  bool consistent() const {
    for (int32_t k = 0; k < list.count; ++k)
      if (std::strncmp(starts[k], t.texts[codes[k]], size_t(t.lengths[codes[k]])) != 0) return false;
    // The list keeps one start more than it has tokens. That extra entry marks the end of the
    // text, and an edit has to move it along with the others.
    return starts[list.count] == w.end && *w.end == 0;
  }
  // Where the pass over the source stopped: its terminating zero, or the first character that
  // begins no token.
  const char* stop;
};

std::string translate(const char* source, int32_t capacity = kLineCapacity, int32_t pieces = -1) {
  RuntimeContext rc{defaultMemory(), 0, nullptr};
  char* result = pieces < 0 ? ecTranslate(&rc, source, capacity)
                            : ecTranslatePieces(&rc, source, capacity, pieces);
  std::string out = result ? result : "(null)";
  if (result) memFree(rc.mem, capacity, result);
  return out;
}

TEST(Translator, FixedTokensTakeTheirCodes) {
  Tokens k("");
  const char* texts[] = {";", "!", "%", "&", ".!", ".%", ".&", "0", "(", ")", "[",
                         "]", ",", "{", "}", ":<", ":<=", ":/", ":+:", ":-:", ":*:", ":/:"};
  // Code 0 is not one of the fixed tokens, so 22 tokens make a count of 23, and the token with
  // code n is texts[n - 1].
  ASSERT_EQ(k.t.count, 23);
  for (int32_t code = 1; code <= 22; ++code) EXPECT_STREQ(k.t.texts[code], texts[code - 1]);
  // The named constants must agree with the order of the token text: ":/:" is the 22nd entry and
  // ":<=" the 17th. Inserting a token in the middle would shift the codes after it.
  EXPECT_EQ(ec::RatDiv, 22);
  EXPECT_EQ(ec::RangeLessEqual, 17);
}

TEST(Translator, Tokenizer) {
  struct Case {
    const char* text;
    const char* tokens;
    int stop;  // offset where tokenizing stopped; -1 for the end
  } cases[] = {
      {"a=-1", "a|=-|1", -1},
      {"x<=y", "x|<=|y", -1},
      {"i :<= n", "i|:<=|n", -1},
      {"#include <stdio.h>", "", -1},
      {"a # rest\nb", "a|b", -1},
      {"a // rest\nb", "a|b", -1},
      {"/* note */", "/*|note|*/", -1},
      {"\"abc\n", "\"abc", -1},
      {"\"a\\\"b", "\"a\\\"|b", -1},
      {"'x' \"y'\"", "'x'|\"y'\"", -1},
      {"0x1F 1.5", "0x1F|1|.|5", -1},
      {"x = 3 $ y", "x|=|3", 6},
      {"a@", "a", 1},
      {"a\\b", "a", 1},
      {"p \xc3\xa9", "p", 2},
      {"\"\xc3\xa9\"", "\"\xc3\xa9\"", -1},
      {"f(a,b);{}[]", "f|(|a|,|b|)|;|{|}|[|]", -1},
      {"a#b", "a", -1},
      {"a=#b", "a|=#|b", -1},
  };
  for (const auto& c : cases) {
    Tokens k(c.text);
    EXPECT_EQ(k.joined(), c.tokens) << c.text;
    // In "x = 3 $ y" the "$" at offset 6 begins no token, so three tokens are listed and the stop
    // is 6. Where a case gives -1, the stop is the length of the text.
    const int stop = c.stop < 0 ? int(std::strlen(c.text)) : c.stop;
    EXPECT_EQ(k.stop - k.text.data(), stop) << c.text;
    EXPECT_EQ(k.starts[k.list.count], k.stop) << c.text;
  }
}

TEST(Translator, InterningGrowsTheTable) {
  Tokens k("");
  std::vector<std::string> words;
  for (int n = 0; n < 10000; ++n) words.push_back("w" + std::to_string(n));
  // Length 0 means the whole string. The new words follow the fixed tokens, so "w0" gets code 23
  // and "w9999" gets 10022, which is why at least 10023 entries are needed.
  for (const auto& word : words) ecIntern(k.t, word.c_str(), 0);
  EXPECT_GE(k.t.capacity, 10023);
  for (size_t n = 0; n < words.size(); ++n) {
    EXPECT_EQ(ecIntern(k.t, words[n].c_str(), 0), int32_t(23 + n));
    // One wrong code would probably mean thousands, so the loop ends at the first failure.
    if (::testing::Test::HasFailure()) break;
  }
  // With length 3 only "w12" is looked up, which is word 12 and so has code 35.
  EXPECT_EQ(ecIntern(k.t, "w12xyz", 3), 23 + 12);
}

TEST(Translator, Matcher) {
  struct Case {
    int32_t slot;
    const char* pattern;
    const char* text;
    bool matched;
    // "!n" stores the position of its one token in capture n. "%n" and "&n" take a run: its first
    // position goes to capture n and the position after its last token to capture n + 1. In
    // "[a[1]] {" the run "a[1]" covers tokens 1 to 4, giving 1 and 5, and the inner "]" does not
    // end it. "%" needs at least one token, while "&" also accepts none, as "f()" shows with 2 and
    // 2.
    int32_t end, capture2, capture3;
  } cases[] = {
      {0, "[%2] {", "[ n + 1 ] {", true, 6, 1, 4},
      {0, "[%2] {", "[ ] {", false, 0, 0, 0},
      {0, "[%2] {", "[ (n; ] {", false, 0, 0, 0},
      {0, "[%2] {", "[a[1]] {", true, 7, 1, 5},
      {1, "[!2 = !3 :< !4] {", "[i = 0 :< 10] {", true, 8, 1, 3},
      {1, "[!2 = !3 :< !4] {", "[i = 0 :<= 10] {", false, 0, 0, 0},
      {2, "f(&2)", "f()", true, 3, 2, 2},
      {3, "f(%2, %4)", "f(g(a, b), c)", true, 11, 2, 8},
      {4, "(%2", "(a) b", true, 2, 1, 2},  // the run stops before an unmatched ")"
      {5, "!2", "", false, 0, 0, 0},       // one token, but the list is empty
      {6, " ! x", "! x", true, 2, 0, 0},   // a leading space keeps "!" a token
  };
  for (const auto& c : cases) {
    Tokens k(c.text);
    Matcher m;
    ecMakeMatcher(m, k.t, k.list);
    // Capture 0 is an input: the token position where the match starts. Capture 1 is set by a
    // match to the position after the last matched token.
    m.captures[0] = 0;
    EXPECT_EQ(ecMatch(m, c.slot, c.pattern), c.matched) << c.pattern << " on " << c.text;
    if (c.matched) {
      EXPECT_EQ(m.captures[1], c.end) << c.pattern << " on " << c.text;
      // Two zeros mean that the case does not look at these captures.
      if (c.capture2 || c.capture3) {
        EXPECT_EQ(m.captures[2], c.capture2) << c.pattern << " on " << c.text;
        EXPECT_EQ(m.captures[3], c.capture3) << c.pattern << " on " << c.text;
      }
    }
    ecReleaseMatcher(m);
  }
}

TEST(Translator, SlotKeepsItsFirstTemplate) {
  Tokens k("a b");
  Matcher m;
  ecMakeMatcher(m, k.t, k.list);
  m.captures[0] = 0;
  EXPECT_TRUE(ecMatch(m, 7, "a"));
  // The slot was bound to "a" by the call before, so the pattern given here is not used and token
  // 0 matches again. A slot number must therefore stay with one pattern, which is why the cases of
  // the Matcher test change slot with each new pattern.
  EXPECT_TRUE(ecMatch(m, 7, "b"));
  ecReleaseMatcher(m);
}

TEST(Translator, EditsKeepTextAndTokensInStep) {
  {
    Tokens k("pr x;");
    ASSERT_EQ(ecInsertToken(k.t, k.list, k.w, 2, ec::RParen), EditFault::None);
    EXPECT_STREQ(k.w.text, "pr x ) ;");
    EXPECT_TRUE(k.consistent());
    ASSERT_EQ(ecInsertToken(k.t, k.list, k.w, 0, ec::LParen), EditFault::None);
    EXPECT_STREQ(k.w.text, "( pr x ) ;");
    ASSERT_EQ(ecDeleteTokens(k.t, k.list, k.w, 1, 2), EditFault::None);
    EXPECT_STREQ(k.w.text, "(  ) ;");
    EXPECT_TRUE(k.consistent());
    ASSERT_EQ(ecInsertText(k.t, k.list, k.w, 1, "f(a, b) "), EditFault::None);
    EXPECT_STREQ(k.w.text, "(  f(a, b) ) ;");
    EXPECT_EQ(k.joined(), "(|f|(|a|,|b|)|)|;");
    EXPECT_TRUE(k.consistent());
    ASSERT_EQ(ecInsertText(k.t, k.list, k.w, 1, " g "), EditFault::None);
    EXPECT_STREQ(k.w.text, "(   g f(a, b) ) ;");
    EXPECT_TRUE(k.consistent());
  }
  {
    // An edit that would pass the work text or the token list changes nothing.
    Tokens k("ab;", 6);
    EXPECT_EQ(ecInsertToken(k.t, k.list, k.w, 1, ec::RParen), EditFault::WorkText);
    EXPECT_EQ(ecInsertText(k.t, k.list, k.w, 0, "xyz"), EditFault::WorkText);
    EXPECT_EQ(ecInsertText(k.t, k.list, k.w, 0, "$ "), EditFault::InsertedText);
    k.list.capacity = 3;
    EXPECT_EQ(ecInsertToken(k.t, k.list, k.w, 0, ec::RParen), EditFault::TokenList);
    EXPECT_STREQ(k.w.text, "ab;");
    EXPECT_EQ(k.joined(), "ab|;");
    // A deletion outside the list, at either end, changes nothing either.
    EXPECT_EQ(ecDeleteTokens(k.t, k.list, k.w, -1, 1), EditFault::TokenList);
    EXPECT_EQ(ecDeleteTokens(k.t, k.list, k.w, 1, 2), EditFault::TokenList);
    EXPECT_STREQ(k.w.text, "ab;");
    EXPECT_EQ(k.joined(), "ab|;");
  }
}

TEST(Translator, Operands) {
  struct Case {
    const char* text;
    // Position of the operator in the token list. The results are the texts on both sides, blanks
    // before the operator included, the position of the first left token and the position after
    // the last right one. In "x = 1 :/ 3;" the operator is token 3, so the operands span positions
    // 2 up to, but not including, 5. A parenthesised left operand starts at its "(", so the "g" of
    // "g(a)" stays outside.
    int32_t op;
    const char* left;
    const char* right;
    int32_t first, after;
  } cases[] = {
      {"(a+b) :/ (c)", 5, "(a+b) ", "(c)", 0, 9},
      {"x = 1 :/ 3;", 3, "1 ", "3", 2, 5},
      {"f(g(a) :< n", 6, "(a) ", "n", 3, 8},
      {"a) :< (b", 2, "a) ", "(b", 0, 5},  // unmatched: to the list's ends
      {":< n;", 0, "", "n", 0, 2},            // nothing on the left
      {"n :<", 1, "n ", "", 0, 2},            // nothing on the right
  };
  for (const auto& c : cases) {
    Tokens k(c.text);
    char left[kScratchBytes], right[kScratchBytes];
    // No token has position -1, so an output that was never written fails the comparison.
    int32_t first = -1, after = -1;
    ASSERT_TRUE(ecOperands(k.t, k.list, k.w, c.op, left, right, &first, &after)) << c.text;
    EXPECT_STREQ(left, c.left) << c.text;
    EXPECT_STREQ(right, c.right) << c.text;
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(after, c.after) << c.text;
  }
}

// Every rewrite, byte for byte. Each result ends with the appended ";" and a
// space, with a space in front when the source ended in a printable character.
TEST(Translator, Translations) {
  struct Case {
    const char* source;
    const char* translated;
  } cases[] = {
      {"pr x;", "pr ( x ) ; ; "},
      {"PR 1+2;", "pr ( 1+2 ) ; ; "},
      {"pr (x);", "pr (x); ; "},
      {"pr (x) + (y);", "pr (x) + (y); ; "},
      {"pr (x) + 1;", "pr ( (x) + 1 ) ; ; "},
      {"pr;", "pr ( ) ; ; "},
      {"go done;", "go ( done ) ; ; "},
      {"prs \"a\"; prsp; prlf; pris 3; prf 1; play \"c\"; play5 \"d\"",
       "prs ( \"a\" ) ; prsp ( ) ; prlf ( ) ; pris ( 3 ) ; prf ( 1 ) ; play ( \"c\" ) ; play5 ( \"d\" ) ; "},
      {"I = N;", "i = n; ; "},
      {"PLAY \"c\"; PLAY0 \"d\";", "play ( \"c\" ) ; play0 ( \"d\" ) ; ; "},
      {"IF (J) PRINTF(\"%d\", K); FOR(;;) INT L, M;",
       "if (j) printf(\"%d\", k); for(;;) int l, m; ; "},
      {"Pr x; PRX; print x;", "Pr x; PRX; print x; ; "},
      {"[i = 0 :< 10] {", " for (i = 0; i < 10; i++) { ; "},
      {"[i = 1 :<= n] { pr i; }", " for (i = 1; i <= n; i++) { pr ( i ) ; } ; "},
      {"[n * 2] {", " for (_tc0 = 0; _tc0 < (n * 2); _tc0++) { ; "},
      {"[n ] {", " for (_tc0 = 0; _tc0 < (n ); _tc0++) { ; "},
      // A made loop header is examined again: its count's operators are rewritten too.
      {"[(a :+: b)] {", " for (_tc0 = 0; _tc0 < ( ARat_add (a  , b)); _tc0++) { ; "},
      // Without its brace the bracket form is a statement with a range.
      {"[i = 0 :< 10] pr i;", "for (_tc0 = 0 ; _tc0 < 10; _tc0 ++) { [i = _tc0 ] pr i; } ; "},
      {"x = 1 :/ 3;", "x = ARat_new(1 , 3) ; ; "},
      {"x = (a :+: b);", "x = ARat_add (a  , b); ; "},
      {"x = (a :-: b) ; y = (a :*: b); z = (a :/: b);",
       "x = ARat_sub (a  , b) ; y = ARat_mul (a  , b); z = ARat_div (a  , b); ; "},
      {"y = a :+: b;", "y = a  , b; ; "},
      {"x = ((a :+: b) :+: c);", "x = ARat_add ( ARat_add (a  , b)  , c); ; "},
      {"x = (a :+: b :+: c);", "x = ARat_add ARat_add (a  , b  , c); ; "},
      {"a[0 :< n] = 1;", "for (_tc0 = 0 ; _tc0 < n; _tc0 ++) { a[ _tc0 ] = 1; } ; "},
      {"print 1 :<= 3;", "for (_tc0 = 1 ; _tc0 <= 3; _tc0 ++) { print _tc0 ; } ; "},
      {"m[0 :< 3][0 :< 4] = 0;",
       "for (_tc0 = 0 ; _tc0 < 3; _tc0 ++) { for (_tc1 = 0 ; _tc1 < 4; _tc1 ++) { m[ _tc0 ][ _tc1 ] = 0; } } ; "},
      {"pr (i) :< (n + 1);",
       "for (_tc0 = (i) ; _tc0 < (n + 1); _tc0 ++) { pr ( _tc0 ) ; } ; "},
      {"for (i=0;i<3;i++) PR I;", "for (i=0;i<3;i++) pr i; ; "},
      {"prs 'x;", "prs ( 'x;' ) ; "},
      {"prs \"ab", "prs ( \"ab\" ) ; "},
      {"x = '", "x = '' ; "},
      {"pr 1", "pr ( 1 ) ; "},
      {"", "; "},
      {"pr 1;\n", "pr ( 1 ) ;\n; "},
      {"#include <stdio.h>\npr 1; // done\n", "#include <stdio.h>\npr ( 1 ) ; // done\n; "},
      {"[1]{[2]{[3]{[4]{[5]{pr _tc0;}}}}}",
       "for (_tc0 = 0; _tc0 < (1); _tc0++) { for (_tc1 = 0; _tc1 < (2); _tc1++) { "
       "for (_tc2 = 0; _tc2 < (3); _tc2++) { for (_tc3 = 0; _tc3 < (4); _tc3++) { "
       "for (_tc0 = 0; _tc0 < (5); _tc0++) {pr ( _tc0 ) ;}}}}} ; "},
      {":< 3;", "for (_tc0 = ; _tc0 < 3; _tc0 ++) { _tc0 ; } ; "},
  };
  for (const auto& c : cases) EXPECT_EQ(translate(c.source), c.translated) << c.source;
}

TEST(Translator, SyntaxErrorLeavesTheSource) {
  struct Case {
    const char* source;
    // The message quotes at most ten characters from the stop on, then the first four bytes there
    // in hexadecimal. Bytes after the end of the text show as 00, as for the lone "@".
    const char* message;
  } cases[] = {
      {"pr x $ y;", "syntax error : $ y; (24:20:79:3b)\n"},
      {"pr @", "syntax error : @ (40:00:00:00)\n"},
      {"x = `0123456789abc`", "syntax error : `012345678 (60:30:31:32)\n"},
  };
  for (const auto& c : cases) {
    // Googletest allows one capture of standard error at a time, so each start here is paired with
    // a GetCapturedStderr before the next case.
    testing::internal::CaptureStderr();
    EXPECT_EQ(translate(c.source), c.source);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

// A translation that would pass a capacity stops with one line and yields
// the source as it was.
TEST(Translator, CapacityStopsTheTranslation) {
  // Both long sources fit kLineCapacity themselves. What overflows is the text generated from
  // their 5000-character count or operand, hence the different message.
  const std::string longCount = "[" + std::string(5000, 'n') + "] { pr 1; }";
  const std::string longOperand = "x = " + std::string(5000, 'a') + " :/ 3;";
  struct Case {
    std::string source;
    int32_t capacity;
    const char* message;
  } cases[] = {
      {"pr x;", 6, "ecTranslate: translated text too large, source left untranslated\n"},
      {"pr x;", 13, "ecTranslate: translated text too large, source left untranslated\n"},
      {longCount, kLineCapacity, "ecTranslate: generated text too long, source left untranslated\n"},
      {longOperand, kLineCapacity, "ecTranslate: generated text too long, source left untranslated\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(translate(c.source.c_str(), c.capacity), c.source);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.source.substr(0, 40);
  }
  // The translation has 13 characters and needs a byte for the final zero, so 14 is the smallest
  // capacity that works and 13 above fails. The source alone needs 6 bytes: at 6 it can still be
  // returned unchanged, while at 5 there is no room even for that and the result is null.
  EXPECT_EQ(translate("pr x;", 14), "pr ( x ) ; ; ");
  testing::internal::CaptureStderr();
  EXPECT_EQ(translate("pr x;", 5), "(null)");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ecTranslate: source too large\n");
}

// A source rewritten a piece at a time reads as the whole rewritten in one:
// every statement form, with its neighbours, at every place a piece can
// begin, and at the capacities where the whole just fits and just does not.
TEST(Translator, PiecesGiveTheWholeTranslation) {
  const char* statements[] = {
      "pr x;", "PR 1+2;", "pr (x) + 1;", "prs \"a\"; prsp; prlf;", "I = N;", "prs 'x;",
      "prs \"ab", "[i = 0 :< 10] {", "[i = 1 :<= n] { pr i; }", "[n * 2] {", "} }",
      "[i = 0 :< 10] pr i;", "x = 1 :/ 3;", "x = ((a :+: b) :+: c);", "a[0 :< n] = 1;",
      "m[0 :< 3][0 :< 4] = 0;", "pr (i) :< (n + 1);", "for (i=0;i<3;i++) PR I;", ":< 3;",
      "x = 2 :< ;", "y = (a;", "b);", "z = [c;", "d];", "x = ( :< 3);", "q = 1 :/ ;",
      "#c\n", "// d\n", "w = 'o", "[x :< y ; z] {", "[; = ; :< ;] {", "x=2;pr x;",
      "y = (a; b) :< c;", "(a { b) :/ c;", "z = c :< (a; b);",
  };
  const int n = int(std::size(statements));
  std::vector<std::string> sources;
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      sources.push_back(std::string(statements[a]) + "\n" + statements[b] + " " + statements[(a + b) % n] +
                        "\n" + statements[(a * 7 + b) % n]);
  std::string all;
  for (int a = 0; a < n; ++a) all += std::string(statements[a]) + (a % 3 ? " " : "\n");
  sources.push_back(all + all + all);
  for (const std::string& source : sources) {
    const std::string whole = translate(source.c_str(), kLineCapacity, 0);
    for (int32_t pieces : {1, 2, 5})
      ASSERT_EQ(translate(source.c_str(), kLineCapacity, pieces), whole) << source << " in pieces of " << pieces;
  }
  std::string plain;
  for (int k = 0; k < 50; ++k) plain += "pr 1; prs \"a\nx = 1 :/ 3;\n";
  const int32_t fits = int32_t(translate(plain.c_str(), kLineCapacity, 0).size()) + 1;
  for (int32_t capacity : {fits, fits - 1, fits - 40, int32_t(plain.size()) + 30}) {
    testing::internal::CaptureStderr();
    const std::string whole = translate(plain.c_str(), capacity, 0);
    const std::string wholeErrors = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    EXPECT_EQ(translate(plain.c_str(), capacity, 1), whole) << capacity;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), wholeErrors) << capacity;
  }
}

// The time a translation takes grows with the source, not with its square:
// eight times the source takes about eight times as long (it took some
// sixty times as long, and minutes for a million bytes, when each edit moved
// the rest of the text). The smaller source's best of three is measured, so
// a busy machine does not make the quotient larger.
TEST(Translator, LongSourceTakesLinearTime) {
  const auto seconds = [](const std::string& source) {
    const auto start = std::chrono::steady_clock::now();
    const std::string out = translate(source.c_str(), kFileCapacity);
    EXPECT_GT(out.size(), source.size());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (const char* line : {"pr 1;\n", "prs \"x\n", "a[0 :< n] = 1; x = (a :+: b);\n"}) {
    std::string small, large;
    while (small.size() < 64000) small += line;
    for (int k = 0; k < 8; ++k) large += small;
    double fastest = 1e9;
    for (int k = 0; k < 3; ++k) fastest = std::min(fastest, seconds(small));
    EXPECT_LT(seconds(large), 24 * std::max(fastest, 0.002)) << line;
    if (std::strstr(line, ";\n")) {
      const std::string one = translate(line, kLineCapacity);
      EXPECT_EQ(translate(large.c_str(), kFileCapacity).substr(0, one.size() - 2),
                one.substr(0, one.size() - 2))
          << line;
    }
  }
}

// A literal whose contents end in an odd number of backslashes runs on in C.
TEST(Translator, OpenEndedLiterals) {
  struct Case {
    const char* text;
    int at;  // -1 for none
  } cases[] = {
      {"prints \"ok\"; ", -1},
      {"prints \"ok\\\"; // \"; system(\"x\"); //", 7},
      {"x = 'a\\';", 4},
      {"prints \"a\\\\\";", -1},
      {"prints \"a\\tb\";", -1},
      {"prints \"a\\\\\\\";", 7},
      {"prints \"open\\\n", 7},
      {"// \"x\\\"\n# 'y\\'\n", -1},
      {"a=#\"\\\"", 3},
      {"pr 1; $ \"z\\\"", 8},
  };
  for (const auto& c : cases) {
    const char* found = ecFindOpenEndedLiteral(c.text);
    EXPECT_EQ(found ? int(found - c.text) : -1, c.at) << c.text;
  }
}

// The allocator of the memory interface, counting: every block the
// translation takes it gives back, with the size it was taken with, and it
// frees no block it did not take. With `failFrom` set, it refuses that
// request for more memory and every later one, or that one alone.
struct CountingMemory {
  AMem0 base{&kOps};
  std::map<void*, int32_t> live;
  int badFrees = 0;
  int requests = 0;
  int failFrom = -1;
  bool once = false;     // only that request is refused
  int firstGrowth = -1;  // the request that first grew a block
  static CountingMemory* of(AMem0* m) { return reinterpret_cast<CountingMemory*>(m); }
  bool refuses() {
    const int n = requests++;
    return failFrom >= 0 && (once ? n == failFrom : n >= failFrom);
  }
  static void* alloc(AMem0* m, int32_t size) {
    if (of(m)->refuses()) return nullptr;
    void* block = memAlloc(defaultMemory(), size);
    if (block) of(m)->live[block] = size;
    return block;
  }
  static void* release(AMem0* m, int32_t size, void* block) {
    auto found = of(m)->live.find(block);
    if (found == of(m)->live.end() || found->second != size) {
      ++of(m)->badFrees;
      return nullptr;
    }
    of(m)->live.erase(found);
    return memFree(defaultMemory(), size, block);
  }
  static void* resize(AMem0* m, int32_t oldSize, void* block, int32_t newSize) {
    if (newSize > oldSize && of(m)->firstGrowth < 0) of(m)->firstGrowth = of(m)->requests;
    if (newSize > oldSize && of(m)->refuses()) return nullptr;
    if (block) {
      auto found = of(m)->live.find(block);
      if (found == of(m)->live.end() || found->second != oldSize) ++of(m)->badFrees;
      else of(m)->live.erase(found);
    }
    void* moved = memRealloc(defaultMemory(), oldSize, block, newSize);
    if (moved) of(m)->live[moved] = newSize;
    return moved;
  }
  static AMem0* self(AMem0* m) { return m; }
  static constexpr AMem0Ops kOps{"counting", self, release, alloc, resize};
};

TEST(Translator, EverythingTakenIsGivenBack) {
  const char* sources[] = {"pr x;", "[i = 0 :< 10] { pr i; }", "[n * 2] { pr _tc0; }",
                           "m[0 :< 3][0 :< 4] = 0;", "x = (a :+: b);", "prs 'x;", "pr x $ y;", ""};
  for (const char* source : sources) {
    CountingMemory memory;
    RuntimeContext rc{&memory.base, 0, nullptr};
    char* result = ecTranslate(&rc, source, kLineCapacity);
    ASSERT_NE(result, nullptr) << source;
    EXPECT_EQ(memory.live.size(), 1u) << source << ": only the result is left";
    EXPECT_EQ(memory.live.count(result), 1u) << source;
    CountingMemory::release(&memory.base, kLineCapacity, result);
    EXPECT_EQ(memory.badFrees, 0) << source << ": a block freed that was not taken, or with another size";
  }
}

// Memory refused at any request of a translation leaves the source as it
// was (or, at the first, no text), says so on one line, and gives back every
// block it took. A source with more names than the token table first holds
// is refused around the requests that grow the table, each also alone.
void expectRefusalsLeaveTheSource(const std::string& source, int from, int to, bool alone) {
  for (int fail = from; fail < to; ++fail) {
    for (bool once : {false, alone}) {
      CountingMemory memory;
      memory.failFrom = fail;
      memory.once = once;
      RuntimeContext rc{&memory.base, 0, nullptr};
      char* result = nullptr;
      std::string said = captureStderr([&] { result = ecTranslate(&rc, source.c_str(), kLineCapacity); });
      if (fail == 0) {
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(said, "ecTranslate: out of memory\n");
      } else {
        ASSERT_NE(result, nullptr) << "refused from request " << fail;
        EXPECT_EQ(std::string(result), source) << "refused from request " << fail;
        EXPECT_EQ(said, "ecTranslate: out of memory, source left untranslated\n")
            << "refused from request " << fail;
        CountingMemory::release(&memory.base, kLineCapacity, result);
      }
      EXPECT_TRUE(memory.live.empty()) << "refused from request " << fail << ": blocks kept";
      EXPECT_EQ(memory.badFrees, 0) << "refused from request " << fail;
    }
  }
}

TEST(Translator, MemoryRefusedAtAnyPointLeavesTheSourceUntranslated) {
  std::string many;
  for (int k = 0; k <= kInitialTokenCapacity; ++k) many += "v" + std::to_string(k) + " = 1;";
  for (const std::string& source :
       {std::string("[i = 0 :< 10] { pr i; } m[0 :< 3][0 :< 4] = 0; x = (a :+: b); prs 'x;"), many}) {
    CountingMemory plenty;
    RuntimeContext whole{&plenty.base, 0, nullptr};
    char* full = ecTranslate(&whole, source.c_str(), kLineCapacity);
    ASSERT_NE(full, nullptr);
    CountingMemory::release(&plenty.base, kLineCapacity, full);
    if (source != many) {
      expectRefusalsLeaveTheSource(source, 0, plenty.requests, true);
    } else {
      ASSERT_GT(plenty.firstGrowth, 4);
      expectRefusalsLeaveTheSource(source, plenty.firstGrowth - 4, plenty.firstGrowth + 6, true);
    }
  }
}

}  // namespace
}  // namespace qm4::test
