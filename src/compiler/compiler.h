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

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace qm4::compiler {

using Tokens = std::vector<int32_t>;

// ---- Token table and lexer -------------------------------------------------

// Enters the predefined tokens, fixing codes 1 to 54.
void seedTokens(Context& c);

// Cuts `text` into token codes followed by four 0 codes. Returns false after
// printing "syntax error : ..." for a character that starts no token. With
// `lines`, it also receives the source line of every token.
bool tokenize(Context& c, const char* text, Tokens& out, std::vector<int32_t>* lines = nullptr);

// The code of the token with exactly this text, created when new.
int32_t internToken(Context& c, std::string_view text);

// ---- Phrase matcher ---------------------------------------------------------

using Captures = int32_t[kCaptureEntries];

// Tries the pattern with cache id `id` at position record[0]; on success
// record[1] is the position after the match and the captures are filled.
bool matchPhrase(Context& c, int id, const char* pattern, const Tokens& tokens, Captures& record);

// ---- Code emission, temporaries and labels ---------------------------------

void emit(Context& c, int32_t opcode, int32_t o1 = 0, int32_t o2 = 0, int32_t o3 = 0, int32_t o4 = 0);
int32_t tmpAlloc(Context& c);
void tmpFree(Context& c, int32_t code);
int32_t newLabel(Context& c);
void defineLabel(Context& c, int32_t label);
// Turns labels into word positions; false after a message when a jump names
// a label this compilation never defined.
bool resolveJumps(Context& c);

// ---- Expressions ------------------------------------------------------------

// Compiles the expression at `position` (up to `end`) and returns its slot,
// 0 for an empty range, or -1. On success `position` moves past it.
int32_t compileExpr(Context& c, int level, Tokens& tokens, int& position, int end);

// Emits a jump to `label` taken when the condition in start..end is true
// (jumpWhenFalse 0) or false (1).
void compileCondJump(Context& c, Tokens& tokens, int start, int end, int jumpWhenFalse,
                     int32_t label, int32_t& result);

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

int compileDecl(Context& c, Tokens& tokens, int keywordPosition, int32_t& result);

// Compiles `text` and runs (or lists) it. Returns 0 when it compiled, 1 when
// it did not. With `ownsText` the text (from malloc) is freed before the run.
// A text of several lines with a `sourceName` also tells its compile and run
// errors as "NAME:LINE: message" on standard error.
int compileAndRun(Context& c, char* text, bool ownsText, const char* sourceName = nullptr);

// Compiles `text` into the internal code without running it; used by the
// tests and by compileAndRun. Returns 0 when it compiled.
int compileText(Context& c, const char* text);

// ---- Message locations ------------------------------------------------------

// True when a line feed in `text` is followed by more text.
bool hasSeveralLines(const char* text);

// Prints a compile message and a line feed on standard output; with a source
// name set it also tells it on standard error at the compiler's line.
void compileMessage(Context& c, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Records `line` for the instruction slots between the two word positions.
void noteStatementLines(Context& c, int fromWord, int toWord, int line);

// The source line of the instruction at word position `word`, 0 if unknown.
int lineOfWord(const Context& c, int32_t word);

// After a run that ended with a run error, tells it with its source line.
void tellRunError(const Context& c);

}  // namespace qm4::compiler
