// The C translator and the native build: a token machinery of its own (a
// growable token table, a tokenizer, text edits that keep the token list in
// step, a template matcher with numbered wildcards), the source-to-C
// rewriting built on it, and the build that wraps the C text between the
// support files, compiles it with gcc into the cache and runs it.
//
// Design note. Nothing here is shared with the interpreter's lexer or phrase
// matcher: the translator keeps every byte it does not rewrite, so its tokens
// carry their positions in the text, and each edit moves text and tokens
// together. Every capacity of a translation is checked before an edit; an
// edit that would pass one stops the translation, which then yields the
// source unchanged after one message on standard error.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

namespace qm4::translator {

// ---------------------------------------------------------------------------
// Capacities.

inline constexpr int32_t kInitialTokenCapacity = 4096;  // table entries before the first doubling
inline constexpr int kCaptureEntries = 100;             // wildcard numbers 0..99
inline constexpr int kPatternSlots = 1000;              // compiled templates per translation
inline constexpr int32_t kScratchBytes = 4096;          // a made text or an operand text, terminator included
inline constexpr int32_t kMaxInsertedTokens = 4094;     // tokens of one inserted text
inline constexpr int32_t kFileCapacity = 16777216;      // work text of a source file, and its size limit
inline constexpr int32_t kLineCapacity = 1048576;       // work text of a one-line program
inline constexpr int32_t kListSlack = 65540;            // token-list entries beyond twice the source length

// Fixed token codes, given out by tokenizing kFixedTokens into a fresh table.
inline constexpr const char* kFixedTokens =
    "; ! % & .! .% .& 0 ( ) [ ] , { } :< :<= :/ :+: :-: :*: :/:";
namespace ec {
inline constexpr int32_t Semicolon = 1, Bang = 2, Percent = 3, Amp = 4;
inline constexpr int32_t One = 5, Run = 6, OptionalRun = 7, Zero = 8;  // wildcards .! .% .&
inline constexpr int32_t LParen = 9, RParen = 10, LBracket = 11, RBracket = 12, Comma = 13,
                         LBrace = 14, RBrace = 15;
inline constexpr int32_t RangeLess = 16, RangeLessEqual = 17, RatNew = 18;
inline constexpr int32_t RatAdd = 19, RatSub = 20, RatMul = 21, RatDiv = 22;
}  // namespace ec

// ---------------------------------------------------------------------------
// Tokens, lists and the work text.

// The translator's token table; code 0 is the empty text.
struct TokenTable {
  AMem0* mem = nullptr;
  char** texts = nullptr;
  int32_t* lengths = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;  // the next free code
  // An open-addressed index from text to code, so interning stays fast for
  // large sources; it finds the same code the ordered comparison would.
  int32_t* slots = nullptr;
  int32_t slotCount = 0;
  bool outOfMemory = false;
};

// Token codes and start positions; entry `count` holds code 0 and the
// position where tokenizing stopped.
struct TokenList {
  int32_t* codes = nullptr;
  char** starts = nullptr;
  int32_t capacity = 0;  // entries, the code-0 entry included
  int32_t count = 0;
};

// The text being rewritten, NUL-terminated at `end`.
struct WorkText {
  char* text = nullptr;
  char* end = nullptr;
  int32_t capacity = 0;  // bytes, terminator included
};

// Why an edit refused to change anything.
enum class EditFault { None, WorkText, TokenList, InsertedText, OutOfMemory };

// Makes an empty table (code 0 only) with its blocks from `mem`; false when
// they cannot be had.
bool ecMakeTable(TokenTable& t, AMem0* mem);
void ecReleaseTable(TokenTable& t);

// The code of the first `length` bytes of `text` (all of it when `length` is
// 0 or less), added when new; 0 when the table cannot grow.
int32_t ecIntern(TokenTable& t, const char* text, int32_t length);

// Fills `list` with the tokens of `text` and returns where it stopped: at the
// terminator on success, at the first character of no class otherwise, or
// where the list ran full.
const char* ecTokenize(TokenTable& t, const char* text, TokenList& list);

// The first text literal of `text`, read as ecTokenize reads literals, whose
// contents end in an odd number of backslashes: C reads such a literal on
// past the quote that ends it here. nullptr when there is none.
const char* ecFindOpenEndedLiteral(const char* text);

// Blanks the backslashes that end a line comment of `text` (read as
// ecTokenize reads it): C would join the next line to the comment, where
// this language runs it. Lengths and lines stay as they were.
void ecEndLineComments(char* text);

// Entries before the code-0 entry.
int32_t ecCountTokens(const int32_t* codes);

// The edits. Each changes text and list together, or nothing and reports why.
EditFault ecInsertToken(TokenTable& t, TokenList& list, WorkText& w, int32_t index, int32_t code);
EditFault ecInsertText(TokenTable& t, TokenList& list, WorkText& w, int32_t index, const char* text);
EditFault ecDeleteTokens(TokenTable& t, TokenList& list, WorkText& w, int32_t index, int32_t count);

// The operands around the operator at entry `j`: their texts (each at most
// kScratchBytes with the terminator; false when one is longer), the first
// entry of the left one and the entry after the right one.
bool ecOperands(const TokenTable& t, const TokenList& list, const WorkText& w, int32_t j,
                char* left, char* right, int32_t* first, int32_t* after);

// ---------------------------------------------------------------------------
// The template matcher.

struct Matcher {
  AMem0* mem = nullptr;
  int32_t slotCount = kPatternSlots;
  int32_t** cache = nullptr;  // compiled templates by slot, zero-terminated
  TokenTable* table = nullptr;
  TokenList* list = nullptr;
  int32_t captures[kCaptureEntries] = {};  // entry indexes; [0] is where a match starts
};

bool ecMakeMatcher(Matcher& m, TokenTable& t, TokenList& list);
void ecReleaseMatcher(Matcher& m);

// Tries the template of `slot` (compiled from `pattern` on its first use) from
// entry captures[0]; true on a match, with captures[1] just after it.
bool ecMatch(Matcher& m, int32_t slot, const char* pattern);

// ---------------------------------------------------------------------------
// The rewriting and the build.

// Translates `source` into a work text of `capacity` bytes from the context's
// allocator, which the caller releases with memFree(capacity). nullptr only
// when that block cannot be had, the source does not fit it, or Ctrl+C
// stopped the translation (after one line).
char* ecTranslate(RuntimeContext* rc, const char* source, int32_t capacity);

// ecTranslate with the source rewritten in pieces of at least `pieceTokens`
// tokens, or in one when 0; the text is the same whatever the size (the
// tests and the fuzz target compare them), only the time it takes differs.
char* ecTranslatePieces(RuntimeContext* rc, const char* source, int32_t capacity,
                        int32_t pieceTokens);

// Where the support files and the compiler come from, and what the built
// program is given. The shell fills it from where the binary lies.
struct BuildSettings {
  std::string includeDir;  // holds ec_inc0.c, ec_inc1.c and zep1/
  std::string libraryDir;  // holds the support library
  std::string plugin;      // the gcc plugin the builds load; empty for none
  int printLimit = kDefaultPrintLimit;
};

// Settings for the support files beside the running binary or under its
// install prefix.
BuildSettings ecFindSupport(int printLimit);

// "!run path": builds the file into the cache unless its copy there is
// current, then runs the cached executable.
void ecRunFile(RuntimeContext* rc, const BuildSettings& s, const char* path);

// "!text": builds the one line into ec_tmp.exe and runs it.
void ecRunLine(RuntimeContext* rc, const BuildSettings& s, const char* text);

}  // namespace qm4::translator
