// Block forms shared between the statement loop and the block stack: if and
// else, for, while, the count loops, the inline range, break and continue.
#pragma once

#include "compiler/compiler.h"

namespace qm4::compiler::blocks {

// The innermost open record (record 0, of no kind, when none is open) and
// the innermost open loop's.
Block& innermost(Compiler& c);
LoopBlock& innermostLoop(Compiler& c);

// The statement-level forms. The capture record holds the match of the
// form's pattern; a failure sets `result` to -1.
void openIf(Compiler& c, Tokens& t, const Captures& r, int32_t& result);
void elseBranch(Compiler& c);
void closeIf(Compiler& c);
void openCountLoop(Compiler& c, Tokens& t, const Captures& r);
void openRepeatLoop(Compiler& c, Tokens& t, const Captures& r);
// Opens an inline range when the statement at `position` holds one.
bool openInlineRange(Compiler& c, Tokens& t, int position, int end);
void closeInlineRange(Compiler& c);
void openFor(Compiler& c, Tokens& t, const Captures& r, int32_t& result);
void openWhile(Compiler& c, Tokens& t, const Captures& r, int32_t& result);
void closeLoop(Compiler& c, Tokens& t, int32_t& result);

// Position where the statement starting at `position` ends (see the rules
// for ";", "{", "}" and an unopened closing bracket), or `end`.
int statementEnd(const Tokens& t, int position, int end);

}  // namespace qm4::compiler::blocks
