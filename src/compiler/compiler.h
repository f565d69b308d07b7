// The compiler: token table and lexer, phrase matcher, code emission and
// labels, expressions and the built-in call table, statements, declarations,
// blocks and loops.
//
// Design note. There is no grammar and no tree. A text becomes a sequence of
// token codes; at each statement start an ordered list of phrase templates,
// written in the language itself with numbered wildcards, is tried by one
// matcher, and the first that fits emits its instructions straight into the
// internal code. Operands are token codes, so a variable, a literal and a
// label are all just slots of the variable table. Failures travel back as
// return values (-1) and end in exactly one printed message per text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "exec/exec.h"

namespace qm4 {

// Fixed token codes of the predefined token string.
namespace tok {
inline constexpr int Semicolon = 1, Colon = 2, Bang = 3, Equal = 4, NotEqual = 5,
                     Less = 6, GreaterEqual = 7, LessEqual = 8, Greater = 9;
inline constexpr int LParen = 10, RParen = 11, LBracket = 12, RBracket = 13,
                     LBrace = 14, RBrace = 15;
inline constexpr int Plus = 16, Minus = 17, Star = 18, Slash = 19, Percent = 20,
                     Amp = 21, Caret = 22, ShiftRight = 23, PlusPlus = 24,
                     Assign = 25, Comma = 26;
inline constexpr int MarkOne = 27, MarkRun = 28, MarkOptRun = 29, Zero = 30, One = 31,
                     AndAnd = 32, OrOr = 33;
inline constexpr int Temp0 = 34, Temp9 = 43, RangeLess = 44, RangeLessEqual = 45,
                     Counter = 46;
inline constexpr int AddAssign = 47, ShrAssign = 54;
}  // namespace tok

namespace compiler {

// The opcode of an arithmetic operator token ("+" .. ">>") is the token's
// code minus this: the token table and the opcode table list them alike.
inline constexpr int kArithmeticTokenOffset = 9;
static_assert(tok::Plus - kArithmeticTokenOffset == exec::OpAdd &&
              tok::Minus - kArithmeticTokenOffset == exec::OpSub &&
              tok::Star - kArithmeticTokenOffset == exec::OpMul &&
              tok::Slash - kArithmeticTokenOffset == exec::OpDiv &&
              tok::Percent - kArithmeticTokenOffset == exec::OpMod &&
              tok::Amp - kArithmeticTokenOffset == exec::OpAnd &&
              tok::Caret - kArithmeticTokenOffset == exec::OpXor &&
              tok::ShiftRight - kArithmeticTokenOffset == exec::OpShr);

using Tokens = std::vector<int32_t>;

// The records of the block stack, one kind each.
// An open if: the label after its then-part, and the label after its
// else-part once "} else {" came (0 before).
struct IfBlock {
  int32_t afterThen = 0;
  int32_t afterElse = 0;
};
// A count loop ("[i= a :< b]{", "[n]{", an inline range): the counter, its
// limit and the range token that compares them (":<" or ":<=").
struct CountLoop {
  int32_t compare = 0;
  int32_t limit = 0;
  int32_t counter = 0;
};
// A for or while loop: the runs of its condition and its step in the token
// sequence, compiled when the loop closes.
struct TestedLoop {
  int conditionStart = 0, conditionEnd = 0;
  int stepStart = 0, stepEnd = 0;
};
// An open loop: the top of its body, where continue and break jump, the
// innermost-loop depth to restore when it closes, and what it counts or
// tests.
struct LoopBlock {
  int32_t top = 0;
  int32_t next = 0;   // continue
  int32_t exit = 0;   // break
  int savedLbd = 0;
  bool counted = false;
  CountLoop count;
  TestedLoop tested;
};
struct Block {
  enum class Kind : int8_t { None, If, Loop } kind = Kind::None;
  IfBlock ifBlock;
  LoopBlock loop;
};

// Per-compilation state, reset at the start of every compilation.
struct CompileState {
  int writePosition = 0;
  std::array<bool, kTemporaries> tempInUse{};
  int labelCounter = 0;
  std::array<Block, kBlockRecords> blocks{};
  int bd = 0;              // innermost open block record times 10
  int lbd = 0;             // bd of the innermost open loop, 0 when none
  int pendingRangeEnd = -1;  // end position of an open inline range
  bool reported = false;   // a message for this compilation was printed already
  int expressionDepth = 0; // operands being compiled inside one another
  std::array<bool, kTokenTableSize> labelDefined{};
};

// Where the text being compiled came from, so that a compile or run error in a
// text of several lines can also be told as "FILE:LINE: message" on standard
// error. Lines are counted from 1; 0 means unknown.
struct SourceLines {
  std::string name;  // empty for a one-line text: no locations are told
  int line = 0;      // the line the compiler is at
  // The line at which each open block record was opened.
  std::array<int32_t, kBlockRecords> blockLine{};
};

// What a person at a terminal is told about a text that did not compile:
// where reading stopped, on its line, and why in plain words. The compiler
// fills it as it goes; it is read only when `explain` is set, so the
// messages everywhere else stay as they are.
struct Diagnosis {
  bool explain = false;         // set by the shell when a person is at the terminal
  std::string name;             // where the text came from, "" for a typed line
  const char* text = nullptr;   // the text being compiled
  std::vector<int32_t> offsets; // the byte offset of every token in the text
  const std::vector<int32_t>* tokens = nullptr;  // while compiling
  int statement = 0;            // token position of the statement being compiled
  int stop = -1;                // where an operand or an operator could not be read
  int furthest = -1;            // the furthest token at which a statement form failed
  int badOffset = -1;           // byte offset of a character that starts no token
  bool outOfTemporaries = false;
  // The token position of the statement that opened each open block record.
  std::array<int32_t, kBlockRecords> blockToken{};
};


// What the compilations of a session share: the machine they compile for
// (the runtime and the program, whose slots hold the tokens' texts and
// values), the token table's index and count, and the pattern cache of the
// phrase matcher. It owns none of the machine's parts: whoever makes the
// session holds them.
struct Session {
  explicit Session(exec::Machine& m) : machine(m) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  exec::Machine& machine;
  int tokenCount = 1;
  std::unordered_map<std::string, int> tokenIndex;
  std::array<std::vector<int32_t>, kPatternIds> patterns;
  // Set by the shell when a person is at the terminal: compilations then
  // explain their errors (Diagnosis::explain).
  bool explain = false;
};

// The compiler: made for one compilation over a session, with the state of
// that compilation, where its text came from and what went wrong in it.
struct Compiler {
  explicit Compiler(Session& s)
      : session(s), rt(s.machine.rt), program(s.machine.program) {
    diag.explain = s.explain;
  }
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  Session& session;
  Runtime& rt;
  exec::Program& program;
  CompileState compile;
  SourceLines source;
  Diagnosis diag;
};

// ---- Token table and lexer -------------------------------------------------

// Enters the predefined tokens, fixing codes 1 to 54.
void seedTokens(Session& s);

// Cuts `text` into token codes followed by four 0 codes. Returns false after
// printing "syntax error : ..." for a character that starts no token. With
// `lines`, it also receives the source line of every token.
// With `offsets`, the byte offset of every token in the text.
bool tokenize(Compiler& c, const char* text, Tokens& out, std::vector<int32_t>* lines = nullptr,
              std::vector<int32_t>* offsets = nullptr);

// The code of the token with exactly this text, created when new.
int32_t internToken(Session& s, std::string_view text);

// ---- Phrase matcher ---------------------------------------------------------

using Captures = int32_t[kCaptureEntries];

// Tries the pattern with cache id `id` at position record[0]; on success
// record[1] is the position after the match and the captures are filled.
bool matchPhrase(Compiler& c, int id, const char* pattern, const Tokens& tokens, Captures& record);

// The compiler's own phrases (compiler/phrases.def), each with the cache
// entry of its place in the list; the built-ins' templates follow them.
enum Phrase : int {
#define PHRASE(name, pattern) k##name,
#include "compiler/phrases.def"
#undef PHRASE
  kPhraseCount
};
inline constexpr const char* kPhrasePatterns[kPhraseCount] = {
#define PHRASE(name, pattern) pattern,
#include "compiler/phrases.def"
#undef PHRASE
};
inline bool matchPhrase(Compiler& c, Phrase p, const Tokens& tokens, Captures& record) {
  return matchPhrase(c, p, kPhrasePatterns[p], tokens, record);
}
// The cache entries after the built-ins' call templates, where the
// statements of the table of built-ins begin.
int firstStatementTemplateId();

// ---- Code emission, temporaries and labels ---------------------------------

void emit(Compiler& c, int32_t opcode, int32_t o1 = 0, int32_t o2 = 0, int32_t o3 = 0, int32_t o4 = 0);
int32_t tmpAlloc(Compiler& c);
void tmpFree(Compiler& c, int32_t code);
int32_t newLabel(Compiler& c);
void defineLabel(Compiler& c, int32_t label);
// Turns labels into word positions; false after a message when a jump names
// a label this compilation never defined.
bool resolveJumps(Compiler& c);

// ---- Expressions ------------------------------------------------------------

// Compiles the expression at `position` (up to `end`) and returns its slot,
// 0 for an empty range, or -1. On success `position` moves past it.
int32_t compileExpr(Compiler& c, int level, Tokens& tokens, int& position, int end);

// Emits a jump to `label` taken when the condition in start..end is true
// (jumpWhenFalse 0) or false (1).
void compileCondJump(Compiler& c, Tokens& tokens, int start, int end, int jumpWhenFalse,
                     int32_t label, int32_t& result);

// The pattern of a built-in with `arguments` arguments: "name(%2, %4)" for a
// call, "name %2, %4" or "name" for a word or a statement (which ends it
// with ";").
std::string builtinPattern(const char* name, exec::Form form, int arguments);

// One entry of the built-in call table: the name and its argument count. A
// name taken with several counts has one entry for each.
struct BuiltinCall {
  std::string name;
  int arguments;
};
std::vector<BuiltinCall> builtinCalls();

// ---- Declarations, blocks, statements --------------------------------------

// The words that begin statement forms, for completion at the prompt.
const std::vector<std::string>& statementKeywords();

int compileDecl(Compiler& c, Tokens& tokens, int keywordPosition, int32_t& result);

// Compiles `text` and runs (or lists) it. Returns 0 when it compiled, 1 when
// it did not. With `ownsText` the text (from malloc) is freed before the run.
// A text of several lines with a `sourceName` also tells its compile and run
// errors as "NAME:LINE: message" on standard error.
int compileAndRun(Session& s, char* text, bool ownsText, const char* sourceName = nullptr);

// Compiles `text` into the internal code without running it; used by the
// tests and by compileAndRun. Returns 0 when it compiled.
int compileText(Compiler& c, const char* text);
int compileText(Session& s, const char* text);

// ---- Message locations ------------------------------------------------------

// True when a line feed in `text` is followed by more text.
bool hasSeveralLines(const char* text);

// Prints a compile message and a line feed on standard output; with a source
// name set it also tells it on standard error at the compiler's line.
void compileMessage(Compiler& c, const char* format, ...) __attribute__((format(printf, 2, 3)));

// At a terminal: tells a failed compilation once, as "NAME:LINE:COLUMN:" and
// a reason in plain words, the line, and a caret under where reading stopped.
// `message` is the message told everywhere else.
void explainError(Compiler& c, const std::string& message);

// Records `line` for the instruction slots between the two word positions.
void noteStatementLines(Compiler& c, int fromWord, int toWord, int line);

// The source line of the instruction at word position `word`, 0 if unknown.
int lineOfWord(const Compiler& c, int32_t word);

// After a run that ended with a run error, tells it with its source line;
// at a terminal (diag.explain) this is the error's only line.
void tellRunError(const Compiler& c);

}  // namespace compiler
}  // namespace qm4
