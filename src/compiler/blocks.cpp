// The block stack and the forms that open and close blocks: if and else, for
// and while loops, the bracket count loops, the inline range, and the fusion
// of a common for loop's end into one increment-compare-jump.
#include <cstdio>

#include "compiler/blocks.h"

namespace qm4::compiler::blocks {

using namespace exec;

Block& innermost(Compiler& c) { return c.compile.blocks[size_t(c.compile.bd / 10)]; }
LoopBlock& innermostLoop(Compiler& c) { return c.compile.blocks[size_t(c.compile.lbd / 10)].loop; }

namespace {

// Makes room for one more record; a 100th open block is a nesting error.
bool pushRecord(Compiler& c) {
  CompileState& s = c.compile;
  if (s.bd / 10 + 1 >= kBlockRecords) {
    if (!s.reported) compileMessage(c, "block nesting error (bd=%d, lbd=%d)", s.bd, s.lbd);
    s.reported = true;
    return false;
  }
  s.bd += 10;
  innermost(c) = {};
  return true;
}

// Opens a loop record with its three labels, the lbd to restore, and what
// it counts or tests.
LoopBlock* openLoop(Compiler& c, bool counted, CountLoop count, TestedLoop tested) {
  if (!pushRecord(c)) return nullptr;
  Block& b = innermost(c);
  b.kind = Block::Kind::Loop;
  LoopBlock& l = b.loop;
  l.top = newLabel(c);
  l.next = newLabel(c);
  l.exit = newLabel(c);
  l.savedLbd = c.compile.lbd;
  l.counted = counted;
  l.count = count;
  l.tested = tested;
  c.compile.lbd = c.compile.bd;
  return &l;
}
LoopBlock* openCounted(Compiler& c, int32_t compare, int32_t limit, int32_t counter) {
  return openLoop(c, true, {compare, limit, counter}, {});
}

// Skips a count loop that would not run at all: jumps to its exit unless the
// counter is below (":<") or at most (":<=") the limit.
void emitEntryTest(Compiler& c, const LoopBlock& l) {
  int32_t op = l.count.compare == tok::RangeLess ? OpCmpJmpGrtEqu : OpCmpJmpGrtThn;
  emit(c, op, l.exit, 0, l.count.counter, l.count.limit);
}

void emitBackEdge(Compiler& c, const LoopBlock& l) {
  int32_t op = l.count.compare == tok::RangeLess ? OpCmpJmpLesThn : OpCmpJmpLesEqu;
  emit(c, op, l.top, 0, l.count.counter, l.count.limit);
}

void popLoop(Compiler& c) {
  LoopBlock& l = innermost(c).loop;
  defineLabel(c, l.exit);
  c.compile.lbd = l.savedLbd;
  c.compile.bd -= 10;
}

}  // namespace

void openIf(Compiler& c, Tokens& t, const Captures& r, int32_t& result) {
  if (!pushRecord(c)) {
    result = -1;
    return;
  }
  Block& b = innermost(c);
  b.kind = Block::Kind::If;
  b.ifBlock.afterThen = newLabel(c);
  b.ifBlock.afterElse = 0;
  compileCondJump(c, t, r[2], r[3], 1, b.ifBlock.afterThen, result);
}

void elseBranch(Compiler& c) {
  IfBlock& b = innermost(c).ifBlock;
  b.afterElse = newLabel(c);
  emit(c, OpJmp, b.afterElse);
  defineLabel(c, b.afterThen);
}

void closeIf(Compiler& c) {
  IfBlock& b = innermost(c).ifBlock;
  defineLabel(c, b.afterElse != 0 ? b.afterElse : b.afterThen);
  c.compile.bd -= 10;
}

// "[!2= !3!4!5]{": counter !2 from !3 while it is below (or at most) !5.
void openCountLoop(Compiler& c, Tokens& t, const Captures& r) {
  LoopBlock* l = openCounted(c, t[r[4]], t[r[5]], t[r[2]]);
  if (!l) return;
  emit(c, OpCpy, t[r[2]], t[r[3]]);
  emitEntryTest(c, *l);
  defineLabel(c, l->top);
}

// "[!2]{": the body runs !2 times, counted by the hidden counter.
void openRepeatLoop(Compiler& c, Tokens& t, const Captures& r) {
  LoopBlock* l = openCounted(c, tok::RangeLess, t[r[2]], tok::Counter);
  if (!l) return;
  emit(c, OpCpy, tok::Counter, tok::Zero);
  emitEntryTest(c, *l);
  defineLabel(c, l->top);
}

int statementEnd(const Tokens& t, int position, int end) {
  int depth = 0;
  for (int k = position; k < end; ++k) {
    int32_t code = t[k];
    if (code == tok::LParen || code == tok::LBracket) ++depth;
    if (code == tok::RParen || code == tok::RBracket) --depth;
    if (depth < 0) return k;
    if (depth == 0 && (code == tok::Semicolon || code == tok::LBrace || code == tok::RBrace)) return k;
  }
  return end;
}

bool openInlineRange(Compiler& c, Tokens& t, int position, int end) {
  int e = statementEnd(t, position, end);
  if (e < end && t[e] == tok::Semicolon) ++e;
  int j = position;
  while (j < e && t[j] != tok::RangeLess && t[j] != tok::RangeLessEqual) ++j;
  if (j >= e || j <= 0 || t[j - 1] == tok::RParen || t[j + 1] == tok::LParen) return false;
  LoopBlock* l = openCounted(c, t[j], t[j + 1], tok::Counter);
  if (!l) return false;
  emit(c, OpCpy, tok::Counter, t[j - 1]);
  emitEntryTest(c, *l);
  defineLabel(c, l->top);
  t[j - 1] = tok::LParen;
  t[j] = tok::Counter;
  t[j + 1] = tok::RParen;
  c.compile.pendingRangeEnd = e;
  return true;
}

void closeInlineRange(Compiler& c) {
  LoopBlock& l = innermost(c).loop;
  defineLabel(c, l.next);
  emit(c, OpInc, tok::Counter);
  emitBackEdge(c, l);
  popLoop(c);
  c.compile.pendingRangeEnd = -1;
}

void openFor(Compiler& c, Tokens& t, const Captures& r, int32_t& result) {
  LoopBlock* l = openLoop(c, false, {}, {r[4], r[5], r[6], r[7]});
  if (!l) {
    result = -1;
    return;
  }
  int init = r[2];
  result = compileExpr(c, 99, t, init, r[3]);
  if (r[4] < r[5]) compileCondJump(c, t, r[4], r[5], 1, l->exit, result);
  defineLabel(c, l->top);
}

void openWhile(Compiler& c, Tokens& t, const Captures& r, int32_t& result) {
  // The condition is the run %4; the step is empty.
  LoopBlock* l = openLoop(c, false, {}, {r[4], r[5], r[5], r[5]});
  if (!l) {
    result = -1;
    return;
  }
  compileCondJump(c, t, r[4], r[5], 1, l->exit, result);
  defineLabel(c, l->top);
}

void closeLoop(Compiler& c, Tokens& t, int32_t& result) {
  LoopBlock& l = innermost(c).loop;
  defineLabel(c, l.next);
  if (l.counted) {
    emit(c, OpInc, l.count.counter);
    emitBackEdge(c, l);
  } else {
    const int cond = l.tested.conditionStart, condEnd = l.tested.conditionEnd;
    const int step = l.tested.stepStart, stepEnd = l.tested.stepEnd;
    if (condEnd - cond == 3 && stepEnd - step == 2 && t[cond] == t[step] &&
        t[cond + 1] == tok::Less && t[step + 1] == tok::PlusPlus) {
      emit(c, OpIncJmpLesThn, l.top, 0, t[cond], t[cond + 2]);
    } else {
      int s = step;
      result = compileExpr(c, 99, t, s, stepEnd);
      if (cond < condEnd) compileCondJump(c, t, cond, condEnd, 0, l.top, result);
      else emit(c, OpJmp, l.top);
    }
  }
  popLoop(c);
}

}  // namespace qm4::compiler::blocks
