// The rewriting of a QM4 source into C text: upper-case keywords lowered,
// open literals closed, statement keywords given their parentheses, bracket
// loops and ranges turned into for loops, rational literals and operators
// into ARat calls. Everything else keeps its bytes.
//
// Each edit moves the text after it, so a long source is rewritten a piece
// at a time: the pieces are cut where no rewrite can reach across (see
// pieceStarts), and each is rewritten with the rest of the source kept at
// the far end of the work text, so every capacity is checked against the
// whole as if it were rewritten in one.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/platform.h"
#include "translator/translator.h"

namespace qm4::translator {

namespace {

// The upper-case words that the translator lowers, beside those of the table
// of built-ins, and the statements whose argument list the C side receives
// in parentheses, beside the table's statement keywords.
constexpr const char* kOwnUpperKeywords[] = {"GO", "IF", "PRF", "INT", "FOR", "PLAY0",
                                             "I",  "J",  "K",   "L",   "M",   "N"};
constexpr const char* kOwnStatementKeywords[] = {"go", "prf", "play0"};

enum Native { kNoNative, kCalled, kInlined, kCalledKeyword, kInlinedKeyword };
#define CALLED kCalled
#define INLINED kInlined
#define CALLED_KEYWORD kCalledKeyword
#define INLINED_KEYWORD kInlinedKeyword
#define NO_NATIVE(why) kNoNative
struct TableWord {
  const char* name;
  const char* twin;
  Native native;
};
constexpr TableWord kTableWords[] = {
#define QM4_BUILTIN(opcode, number, name, twin, form, fewest, most, how, native, result, \
                    function, parameters)                                              \
  {name, twin, native},
#include "runtime/builtins.def"
#undef QM4_BUILTIN
};
#undef CALLED
#undef INLINED
#undef CALLED_KEYWORD
#undef INLINED_KEYWORD
#undef NO_NATIVE

// A twin that is its name in capitals, of a built-in that has a native form.
bool lowersTo(const TableWord& w) {
  if (w.native == kNoNative || !*w.twin || std::strlen(w.twin) != std::strlen(w.name)) return false;
  for (size_t i = 0; w.name[i]; ++i) {
    char c = w.name[i];
    if ((c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c) != w.twin[i]) return false;
  }
  return true;
}

struct KeywordTables {
  std::vector<const char*> upper;      // lowered in pass 1
  std::vector<const char*> statement;  // given parentheses in pass 2
  KeywordTables() {
    upper.assign(std::begin(kOwnUpperKeywords), std::end(kOwnUpperKeywords));
    statement.assign(std::begin(kOwnStatementKeywords), std::end(kOwnStatementKeywords));
    for (const TableWord& w : kTableWords) {
      if (lowersTo(w)) upper.push_back(w.twin);
      if (w.native == kCalledKeyword || w.native == kInlinedKeyword) statement.push_back(w.name);
    }
  }
};
const KeywordTables& keywordTables() {
  static const KeywordTables tables;
  return tables;
}

struct RationalOperator {
  int32_t code;
  const char* function;
};
constexpr RationalOperator kRationalOperators[] = {
    {ec::RatAdd, "ARat_add "},
    {ec::RatSub, "ARat_sub "},
    {ec::RatMul, "ARat_mul "},
    {ec::RatDiv, "ARat_div "},
};

// Template slots of the bracket loops.
enum : int32_t { kSlotCount = 0, kSlotRange = 1, kSlotRangeInclusive = 2 };

// Tokens of a piece at the least, and statements between two looks for Ctrl+C.
constexpr int32_t kPieceTokens = 4096;
constexpr int32_t kStatementsPerInterruptCheck = 1024;

// One translation: the work text, its tokens and the matcher.
struct Translation {
  WorkText w;
  TokenTable t;
  TokenList list;
  Matcher m;
  int32_t counter = 0;  // the next loop counter, 0..3
  EditFault fault = EditFault::None;
  unsigned interrupts = 0;   // Ctrl+C seen when the translation began
  bool interrupted = false;  // stopped by a later one
  char made[kScratchBytes];
  char left[kScratchBytes];
  char right[kScratchBytes];
  char name[16];

  const char* text(int32_t k) const { return t.texts[list.codes[k]]; }
  bool is(int32_t k, const char* s) const { return std::strcmp(text(k), s) == 0; }

  // Each edit keeps the first fault; once one happened nothing more changes.
  bool ok() const { return fault == EditFault::None && !interrupted; }
  void note(EditFault f) {
    if (ok()) fault = f;
  }
  // Ctrl+C stops the translation before the next edit or statement.
  bool go() {
    if (platform::interruptCount() != interrupts) interrupted = true;
    return ok();
  }
  void insertToken(int32_t index, int32_t code) {
    if (go()) note(ecInsertToken(t, list, w, index, code));
  }
  void insertText(int32_t index, const char* s) {
    if (go()) note(ecInsertText(t, list, w, index, s));
  }
  void deleteTokens(int32_t index, int32_t count) {
    if (go()) note(ecDeleteTokens(t, list, w, index, count));
  }
  // snprintf into the made text; a text that does not fit stops the translation.
  template <typename... Args>
  void make(const char* format, Args... args) {
    int n = std::snprintf(made, sizeof made, format, args...);
    if (n < 0 || n >= int(sizeof made)) note(EditFault::InsertedText);
  }
  void nextCounter(const char* format) {
    std::snprintf(name, sizeof name, format, counter);
    counter = (counter + 1) % 4;
  }
};

bool inTable(const char* text, const std::vector<const char*>& table) {
  for (const char* word : table)
    if (std::strcmp(text, word) == 0) return true;
  return false;
}

// A literal token that the text ends before its closing quote.
bool isOpenLiteral(const Translation& x, int32_t k) {
  const char* s = x.list.starts[k];
  if (s[0] != '"' && s[0] != '\'') return false;
  const int32_t length = x.t.lengths[x.list.codes[k]];
  return !(length > 1 && s[length - 1] == s[0]);
}

// Pass 1: lower the upper-case keywords and close open literals. The
// closings are counted first and then made in one move from the end.
void lowerAndClose(Translation& x) {
  int32_t closings = 0;
  for (int32_t k = 0; k < x.list.count && x.ok(); ++k) {
    char* s = x.list.starts[k];
    if (inTable(x.text(k), keywordTables().upper)) {
      const int32_t length = x.t.lengths[x.list.codes[k]];
      for (int32_t i = 0; i < length; ++i)
        if (s[i] >= 'A' && s[i] <= 'Z') s[i] = char(s[i] - 'A' + 'a');
      x.list.codes[k] = ecIntern(x.t, s, length);
      if (x.t.outOfMemory) x.note(EditFault::OutOfMemory);
    }
    if (isOpenLiteral(x, k)) ++closings;
  }
  if (!x.ok() || closings == 0) return;
  if (x.w.capacity - (x.w.end - x.w.text) - 1 < closings) {
    x.note(EditFault::WorkText);
    return;
  }
  // From the end: each entry moves by the closings before it, and the bytes
  // after an open literal by the closings up to it.
  char* segmentEnd = x.w.end + 1;  // the terminator moves too
  int32_t shift = closings;
  x.list.starts[x.list.count] += shift;
  for (int32_t k = x.list.count - 1; k >= 0; --k) {
    if (isOpenLiteral(x, k)) {
      char* s = x.list.starts[k];
      const int32_t length = x.t.lengths[x.list.codes[k]];
      char* after = s + length;
      std::memmove(after + shift, after, size_t(segmentEnd - after));
      after[shift - 1] = s[0];
      segmentEnd = after;
      --shift;
      x.list.starts[k] += shift;
      x.list.codes[k] = ecIntern(x.t, x.list.starts[k], length + 1);
      if (x.t.outOfMemory) x.note(EditFault::OutOfMemory);
    } else {
      x.list.starts[k] += shift;
    }
  }
  x.w.end += closings;
}

// The end of the statement that begins at entry `d`.
int32_t statementEnd(const Translation& x, int32_t d) {
  int32_t e = d;
  for (;; ++e) {
    const int32_t c = x.list.codes[e];
    if (c == 0 || c == ec::Semicolon || c == ec::LBrace || c == ec::RBrace) return e;
  }
}

// "[v = a :< b] {" and "[v = a :<= b] {" become for loops over v.
bool rewriteRangeLoop(Translation& x, int32_t d, int32_t slot, const char* pattern,
                      const char* format) {
  x.m.captures[0] = d;
  if (!ecMatch(x.m, slot, pattern)) return false;
  const char* v = x.text(d + 1);
  x.make(format, v, x.text(d + 3), v, x.text(d + 5), v);
  x.deleteTokens(d, 7);
  x.insertText(d, x.made);
  return true;
}

// "[n] {" becomes a loop over the next hidden counter.
bool rewriteCountLoop(Translation& x, int32_t d) {
  x.m.captures[0] = d;
  if (!ecMatch(x.m, kSlotCount, "[%2] {")) return false;
  x.nextCounter("_tc%d");
  const char* count = x.list.starts[x.m.captures[2]];
  const int length = int(x.list.starts[x.m.captures[3]] - count);
  x.make("for (%s = 0; %s < (%.*s); %s++) ", x.name, x.name, length, count, x.name);
  x.deleteTokens(d, x.m.captures[3] - d + 1);
  x.insertText(d, x.made);
  return true;
}

// "a :< b" anywhere in a statement turns the statement into the body of a
// loop whose counter stands where the range stood.
void rewriteRange(Translation& x, int32_t d, int32_t e, int32_t j) {
  x.nextCounter("_tc%d ");
  int32_t first = 0, after = 0;
  if (!ecOperands(x.t, x.list, x.w, j, x.left, x.right, &first, &after)) {
    x.note(EditFault::InsertedText);
    return;
  }
  x.make(x.list.codes[j] == ec::RangeLess ? "for (%s= %s; %s< %s; %s++) { "
                                          : "for (%s= %s; %s<= %s; %s++) { ",
         x.name, x.left, x.name, x.right, x.name);
  x.insertText(e + 1, "} ");
  x.deleteTokens(first, after - first);
  x.insertText(first, x.name);
  x.insertText(d, x.made);
}

// "a :/ b" is the rational a/b.
void rewriteRationalLiteral(Translation& x, int32_t j) {
  int32_t first = 0, after = 0;
  if (!ecOperands(x.t, x.list, x.w, j, x.left, x.right, &first, &after)) {
    x.note(EditFault::InsertedText);
    return;
  }
  x.make("ARat_new(%s, %s) ", x.left, x.right);
  x.deleteTokens(first, after - first);
  x.insertText(first, x.made);
}

// "(a :+: b)" becomes "ARat_add (a , b)": the operator turns into a comma,
// and the innermost open parenthesis to its left, if any, into the call.
// Returns the entries added before `j`.
int32_t rewriteRationalOperator(Translation& x, int32_t d, int32_t j, const char* function) {
  int32_t open = -1;
  for (int32_t k = j, depth = 0; k >= d; --k) {
    if (x.list.codes[k] == ec::RParen) ++depth;
    if (x.list.codes[k] == ec::LParen && --depth < 0) {
      open = k;
      break;
    }
  }
  x.deleteTokens(j, 1);
  x.insertText(j, ", ");
  if (open < 0) return 0;
  x.insertText(open, function);
  return 1;
}

// Pass 2, one statement after the other.
void rewriteStatements(Translation& x) {
  int32_t d = 0;
  for (int32_t statements = 0; x.ok(); ++statements) {
    if (statements % kStatementsPerInterruptCheck == 0 && !x.go()) return;
    int32_t e = statementEnd(x, d);
    if (inTable(x.text(d), keywordTables().statement) &&
        !(x.list.codes[d + 1] == ec::LParen && x.list.codes[e - 1] == ec::RParen)) {
      x.insertToken(e, ec::RParen);
      x.insertToken(d + 1, ec::LParen);
      e += 2;
    }
    bool marked = rewriteRangeLoop(x, d, kSlotRange, "[!2 = !3 :< !4] {",
                                   "for (%s = %s; %s < %s; %s++) ");
    marked |= rewriteRangeLoop(x, d, kSlotRangeInclusive, "[!2 = !3 :<= !4] {",
                               "for (%s = %s; %s <= %s; %s++) ");
    marked |= rewriteCountLoop(x, d);
    for (int32_t j = d; !marked && j < e && x.ok(); ++j) {
      const int32_t c = x.list.codes[j];
      if (c == ec::RangeLess || c == ec::RangeLessEqual) {
        rewriteRange(x, d, e, j);
        marked = true;
      } else if (c == ec::RatNew) {
        rewriteRationalLiteral(x, j);
        marked = true;
      } else {
        for (const RationalOperator& r : kRationalOperators)
          if (c == r.code) {
            const int32_t added = rewriteRationalOperator(x, d, j, r.function);
            e += added;
            j += added;
          }
      }
    }
    if (marked) continue;
    if (!x.ok() || x.list.codes[e] == 0) return;
    d = e + 1;
  }
}

bool isRangeOperator(int32_t code) {
  return code == ec::RangeLess || code == ec::RangeLessEqual || code == ec::RatNew;
}

// A token that no range or rational literal may have beside it in a source
// rewritten in pieces: its operand would be a lone parenthesis or bracket,
// or the end of a statement.
bool isStructural(int32_t code) {
  return code == ec::LParen || code == ec::RParen || code == ec::LBracket ||
         code == ec::RBracket || code == ec::Semicolon || code == ec::LBrace ||
         code == ec::RBrace;
}

// Where the pieces after the first begin: entries that follow a ";" at
// least `pieceTokens` entries after the last such place, outside every
// parenthesis and bracket, with a space before them. Only a source whose
// parentheses and brackets nest properly, and in which no range or rational
// literal has a structural token on its left (")" aside) or on its right
// ("(" aside), nor on its left a parenthesis that holds the end of a
// statement (whose rewrite would reach back before its own statement), is
// cut: there each rewrite stays within its statement or its parentheses,
// each operand scan within its parentheses, and each template ends before
// the next place found here. Empty when the source is rewritten in one piece.
std::vector<int32_t> pieceStarts(const Translation& x, int32_t pieceTokens) {
  std::vector<int32_t> starts;
  if (pieceTokens <= 0) return starts;
  const int32_t* codes = x.list.codes;
  struct Open {
    int32_t code;
    bool holdsEnd;  // a ";", "{" or "}" stands inside
  };
  std::vector<Open> open;
  int32_t last = 0;
  bool closedHeldEnd = false;  // of the parenthesis or bracket closed at k - 1
  for (int32_t k = 0; k < x.list.count; ++k) {
    const int32_t c = codes[k];
    if (open.empty() && k >= 1 && k - last >= pieceTokens && codes[k - 1] == ec::Semicolon) {
      const char before = x.list.starts[k][-1];
      if (before == ' ' || before == '\n' || before == '\t' || before == '\r') {
        starts.push_back(k);
        last = k;
      }
    }
    bool closed = false;
    if (c == ec::LParen || c == ec::LBracket) {
      open.push_back({c, false});
    } else if (c == ec::RParen || c == ec::RBracket) {
      const int32_t match = c == ec::RParen ? ec::LParen : ec::LBracket;
      if (open.empty() || open.back().code != match) return {};
      closed = open.back().holdsEnd;
      open.pop_back();
      if (closed && !open.empty()) open.back().holdsEnd = true;
    } else if (c == ec::Semicolon || c == ec::LBrace || c == ec::RBrace) {
      if (!open.empty()) open.back().holdsEnd = true;
    } else if (isRangeOperator(c)) {
      const int32_t left = k > 0 ? codes[k - 1] : 0, right = codes[k + 1];
      if ((isStructural(left) && left != ec::RParen) || (isStructural(right) && right != ec::LParen) ||
          (left == ec::RParen && closedHeldEnd))
        return {};
    }
    closedHeldEnd = closed;
  }
  return starts;
}

// Pass 2 a piece at a time. The pieces after the one being rewritten wait at
// the far end of the work text and of the token list; the rewritten ones are
// finished and leave the list. Each piece gets the capacities that the whole
// source would have left at that point.
void rewriteInPieces(Translation& x, int32_t pieceTokens) {
  const std::vector<int32_t> cuts = pieceStarts(x, pieceTokens);
  if (cuts.empty()) {
    rewriteStatements(x);
    return;
  }
  char* const text = x.w.text;
  const int32_t capacity = x.w.capacity;
  const int32_t entries = x.list.capacity;
  int32_t* const codes = x.list.codes;
  char** const starts = x.list.starts;

  // The waiting pieces, moved to the far ends.
  char* tailText = starts[cuts[0]];
  int32_t tailBytes = int32_t(x.w.end - tailText);
  int32_t tailEntries = x.list.count - cuts[0];
  char* const tailTo = text + capacity - tailBytes;
  const ptrdiff_t moved = tailTo - tailText;
  std::memmove(tailTo, tailText, size_t(tailBytes));
  std::memmove(codes + entries - tailEntries, codes + cuts[0], sizeof(int32_t) * size_t(tailEntries));
  std::memmove(starts + entries - tailEntries, starts + cuts[0], sizeof(char*) * size_t(tailEntries));
  for (int32_t k = entries - tailEntries; k < entries; ++k) starts[k] += moved;
  tailText = tailTo;

  int32_t doneBytes = 0, doneEntries = 0;
  int32_t pieceEntries = cuts[0];
  int32_t pieceBytes = int32_t(tailText - moved - text);
  for (size_t piece = 0;; ++piece) {
    // The piece at the front: its text at text + doneBytes, its entries at 0.
    char* at = text + doneBytes;
    codes[pieceEntries] = 0;
    starts[pieceEntries] = at + pieceBytes;
    at[pieceBytes] = 0;
    x.w.text = at;
    x.w.end = at + pieceBytes;
    x.w.capacity = capacity - tailBytes - doneBytes;
    x.list.count = pieceEntries;
    x.list.capacity = entries - tailEntries - doneEntries;
    rewriteStatements(x);
    if (!x.ok()) break;
    doneBytes += int32_t(x.w.end - x.w.text);
    doneEntries += x.list.count;
    if (piece == cuts.size()) break;
    // The next piece to the front.
    const int32_t next = piece + 1 < cuts.size() ? cuts[piece + 1] : 0;
    pieceEntries = piece + 1 < cuts.size() ? next - cuts[piece] : tailEntries;
    const int32_t first = entries - tailEntries;
    pieceBytes = pieceEntries < tailEntries ? int32_t(starts[first + pieceEntries] - tailText)
                                            : tailBytes;
    char* to = text + doneBytes;
    const ptrdiff_t shift = to - tailText;
    std::memmove(to, tailText, size_t(pieceBytes));
    for (int32_t k = 0; k < pieceEntries; ++k) {
      codes[k] = codes[first + k];
      starts[k] = starts[first + k] + shift;
    }
    tailText += pieceBytes;
    tailBytes -= pieceBytes;
    tailEntries -= pieceEntries;
  }
  x.w.text = text;
  x.w.capacity = capacity;
  x.list.capacity = entries;
  if (x.ok()) {
    x.w.end = text + doneBytes;
    *x.w.end = 0;
  }
}

const char* faultText(EditFault f) {
  switch (f) {
    case EditFault::WorkText: return "translated text too large";
    case EditFault::TokenList: return "too many tokens";
    case EditFault::InsertedText: return "generated text too long";
    case EditFault::OutOfMemory: return "out of memory";
    case EditFault::None: break;
  }
  return "";
}

// The bytes the syntax error shows; those past the terminator show as 00.
void reportSyntaxError(const char* stop) {
  unsigned bytes[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4 && stop[k]; ++k) bytes[k] = uint8_t(stop[k]);
  std::fprintf(stderr, "syntax error : %.10s (%02x:%02x:%02x:%02x)\n", stop, bytes[0], bytes[1],
               bytes[2], bytes[3]);
}

}  // namespace

char* ecTranslate(RuntimeContext* rc, const char* source, int32_t capacity) {
  return ecTranslatePieces(rc, source, capacity, kPieceTokens);
}

char* ecTranslatePieces(RuntimeContext* rc, const char* source, int32_t capacity,
                        int32_t pieceTokens) {
  AMem0* mem = rc->mem;
  const size_t length = std::strlen(source);
  if (capacity <= 0 || length >= size_t(capacity)) {
    std::fprintf(stderr, "ecTranslate: source too large\n");
    return nullptr;
  }
  auto* x = new Translation;
  x->interrupts = platform::interruptCount();
  x->w.capacity = capacity;
  x->w.text = static_cast<char*>(memAlloc(mem, capacity));
  if (!x->w.text) {
    std::fprintf(stderr, "ecTranslate: out of memory\n");
    delete x;
    return nullptr;
  }
  std::memcpy(x->w.text, source, length + 1);
  x->w.end = x->w.text + length;
  char* result = x->w.text;

  const int64_t entries = 2 * int64_t(length) + kListSlack;
  const int32_t codeBytes = int32_t(4 * entries);
  const int32_t startBytes = int32_t(int64_t(sizeof(char*)) * entries);
  x->list.capacity = int32_t(entries);
  x->list.codes = static_cast<int32_t*>(memAlloc(mem, codeBytes));
  x->list.starts = static_cast<char**>(memAlloc(mem, startBytes));
  const bool ready = x->list.codes && x->list.starts && ecMakeTable(x->t, mem) &&
                     ecMakeMatcher(x->m, x->t, x->list);
  if (!ready) {
    x->note(EditFault::OutOfMemory);
  } else {
    TokenList fixed{x->list.codes, x->list.starts, x->list.capacity, 0};
    ecTokenize(x->t, kFixedTokens, fixed);
    const char* stop = ecTokenize(x->t, x->w.text, x->list);
    if (x->t.outOfMemory) {
      x->note(EditFault::OutOfMemory);
    } else if (*stop != 0) {
      reportSyntaxError(stop);
    } else {
      x->insertToken(x->list.count, ec::Semicolon);
      lowerAndClose(*x);
      if (x->ok()) rewriteInPieces(*x, pieceTokens);
    }
  }
  if (x->interrupted) {
    std::fprintf(stderr, "ecTranslate: interrupted\n");
    memFree(mem, capacity, result);
    result = nullptr;
  } else if (!x->ok()) {
    std::fprintf(stderr, "ecTranslate: %s, source left untranslated\n", faultText(x->fault));
    std::memcpy(result, source, length + 1);
  }
  if (x->list.codes) memFree(mem, codeBytes, x->list.codes);
  if (x->list.starts) memFree(mem, startBytes, x->list.starts);
  ecReleaseMatcher(x->m);
  ecReleaseTable(x->t);
  delete x;
  return result;
}

}  // namespace qm4::translator
