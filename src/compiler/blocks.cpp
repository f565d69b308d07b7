// The block stack and the forms that open and close blocks: if and else, for
// and while loops, the bracket count loops, the inline range, and the fusion
// of a common for loop's end into one increment-compare-jump.
#include <cstdio>

#include "compiler/blocks.h"

namespace qm4::compiler::blocks {

using namespace exec;

std::array<int32_t, kBlockFields>& innermost(Compiler& c) {
  return c.compile.blocks[c.compile.bd / 10];
}
std::array<int32_t, kBlockFields>& loopRecord(Compiler& c) {
  return c.compile.blocks[c.compile.lbd / 10];
}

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

// Opens a loop record: three labels A, B, C, the saved lbd and the positions
// or tokens in p1..p4.
std::array<int32_t, kBlockFields>* openLoop(Compiler& c, int32_t p1, int32_t p2, int32_t p3,
                                            int32_t p4, int32_t countFlag) {
  if (!pushRecord(c)) return nullptr;
  auto& b = innermost(c);
  b[Kind] = KindLoop;
  b[LabelA] = newLabel(c);
  b[LabelB] = newLabel(c);
  b[LabelC] = newLabel(c);
  b[SavedLbd] = c.compile.lbd;
  b[P1] = p1;
  b[P2] = p2;
  b[P3] = p3;
  b[P4] = p4;
  b[CountFlag] = countFlag;
  c.compile.lbd = c.compile.bd;
  return &b;
}

// Skips a count loop that would not run at all: jumps to C unless the
// counter is below (":<") or at most (":<=") the limit.
void emitEntryTest(Compiler& c, const std::array<int32_t, kBlockFields>& b) {
  int32_t op = b[P1] == tok::RangeLess ? OpCmpJmpGrtEqu : OpCmpJmpGrtThn;
  emit(c, op, b[LabelC], 0, b[P3], b[P2]);
}

void emitBackEdge(Compiler& c, const std::array<int32_t, kBlockFields>& b) {
  int32_t op = b[P1] == tok::RangeLess ? OpCmpJmpLesThn : OpCmpJmpLesEqu;
  emit(c, op, b[LabelA], 0, b[P3], b[P2]);
}

void popLoop(Compiler& c) {
  auto& b = innermost(c);
  defineLabel(c, b[LabelC]);
  c.compile.lbd = b[SavedLbd];
  c.compile.bd -= 10;
}

}  // namespace

void openIf(Compiler& c, Tokens& t, const Captures& r, int32_t& result) {
  if (!pushRecord(c)) {
    result = -1;
    return;
  }
  auto& b = innermost(c);
  b[Kind] = KindIf;
  b[LabelA] = newLabel(c);
  b[LabelB] = 0;
  compileCondJump(c, t, r[2], r[3], 1, b[LabelA], result);
}

void elseBranch(Compiler& c) {
  auto& b = innermost(c);
  b[LabelB] = newLabel(c);
  emit(c, OpJmp, b[LabelB]);
  defineLabel(c, b[LabelA]);
}

void closeIf(Compiler& c) {
  auto& b = innermost(c);
  defineLabel(c, b[LabelB] != 0 ? b[LabelB] : b[LabelA]);
  c.compile.bd -= 10;
}

// "[!2= !3!4!5]{": counter !2 from !3 while it is below (or at most) !5.
void openCountLoop(Compiler& c, Tokens& t, const Captures& r) {
  auto* b = openLoop(c, t[r[4]], t[r[5]], t[r[2]], 0, 1);
  if (!b) return;
  emit(c, OpCpy, t[r[2]], t[r[3]]);
  emitEntryTest(c, *b);
  defineLabel(c, (*b)[LabelA]);
}

// "[!2]{": the body runs !2 times, counted by the hidden counter.
void openRepeatLoop(Compiler& c, Tokens& t, const Captures& r) {
  auto* b = openLoop(c, tok::RangeLess, t[r[2]], tok::Counter, 0, 1);
  if (!b) return;
  emit(c, OpCpy, tok::Counter, tok::Zero);
  emitEntryTest(c, *b);
  defineLabel(c, (*b)[LabelA]);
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
  auto* b = openLoop(c, t[j], t[j + 1], tok::Counter, 0, 1);
  if (!b) return false;
  emit(c, OpCpy, tok::Counter, t[j - 1]);
  emitEntryTest(c, *b);
  defineLabel(c, (*b)[LabelA]);
  t[j - 1] = tok::LParen;
  t[j] = tok::Counter;
  t[j + 1] = tok::RParen;
  c.compile.pendingRangeEnd = e;
  return true;
}

void closeInlineRange(Compiler& c) {
  auto& b = innermost(c);
  defineLabel(c, b[LabelB]);
  emit(c, OpInc, tok::Counter);
  emitBackEdge(c, b);
  popLoop(c);
  c.compile.pendingRangeEnd = -1;
}

void openFor(Compiler& c, Tokens& t, const Captures& r, int32_t& result) {
  auto* b = openLoop(c, r[4], r[5], r[6], r[7], 0);
  if (!b) {
    result = -1;
    return;
  }
  int init = r[2];
  result = compileExpr(c, 99, t, init, r[3]);
  if (r[4] < r[5]) compileCondJump(c, t, r[4], r[5], 1, (*b)[LabelC], result);
  defineLabel(c, (*b)[LabelA]);
}

void openWhile(Compiler& c, Tokens& t, const Captures& r, int32_t& result) {
  auto* b = openLoop(c, r[4], r[5], r[5], r[5], 0);
  if (!b) {
    result = -1;
    return;
  }
  compileCondJump(c, t, r[4], r[5], 1, (*b)[LabelC], result);
  defineLabel(c, (*b)[LabelA]);
}

void closeLoop(Compiler& c, Tokens& t, int32_t& result) {
  auto& b = innermost(c);
  defineLabel(c, b[LabelB]);
  if (b[CountFlag] == 1) {
    emit(c, OpInc, b[P3]);
    emitBackEdge(c, b);
  } else {
    const int cond = b[P1], condEnd = b[P2], step = b[P3], stepEnd = b[P4];
    if (condEnd - cond == 3 && stepEnd - step == 2 && t[cond] == t[step] &&
        t[cond + 1] == tok::Less && t[step + 1] == tok::PlusPlus) {
      emit(c, OpIncJmpLesThn, b[LabelA], 0, t[cond], t[cond + 2]);
    } else {
      int s = step;
      result = compileExpr(c, 99, t, s, stepEnd);
      if (cond < condEnd) compileCondJump(c, t, cond, condEnd, 0, b[LabelA], result);
      else emit(c, OpJmp, b[LabelA]);
    }
  }
  popLoop(c);
}

}  // namespace qm4::compiler::blocks
