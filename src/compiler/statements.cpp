// The statement compiler: tokenizes a text, tries the ordered statement forms
// at each statement start, closes the code with OpEnd, resolves the jumps and
// hands the code on to be run or listed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/blocks.h"
#include "compiler/compiler.h"

namespace qm4::compiler {

using namespace exec;

namespace {

bool isArithmeticToken(int32_t code) { return code >= tok::Plus && code <= tok::ShiftRight; }

// "!2 = !3 !4 !5;" emits the operator token's opcode: the token minus 9.
constexpr int kArithmeticTokenOffset = 9;
static_assert(tok::Plus - kArithmeticTokenOffset == OpAdd &&
              tok::ShiftRight - kArithmeticTokenOffset == OpShr &&
              tok::ShiftRight - tok::Plus == OpShr - OpAdd);

// A comparison "a OP b" jumps with OpCmpJmpEqu plus the token's distance from
// "=="; flipping bit 0 of that distance gives the opposite comparison.
static_assert(tok::NotEqual - tok::Equal == OpCmpJmpNotEqu - OpCmpJmpEqu &&
              tok::Less - tok::Equal == OpCmpJmpLesThn - OpCmpJmpEqu &&
              tok::GreaterEqual - tok::Equal == OpCmpJmpGrtEqu - OpCmpJmpEqu &&
              tok::LessEqual - tok::Equal == OpCmpJmpLesEqu - OpCmpJmpEqu &&
              tok::Greater - tok::Equal == OpCmpJmpGrtThn - OpCmpJmpEqu);
static_assert(((OpCmpJmpEqu - OpCmpJmpEqu) ^ 1) == OpCmpJmpNotEqu - OpCmpJmpEqu &&
              ((OpCmpJmpLesThn - OpCmpJmpEqu) ^ 1) == OpCmpJmpGrtEqu - OpCmpJmpEqu &&
              ((OpCmpJmpLesEqu - OpCmpJmpEqu) ^ 1) == OpCmpJmpGrtThn - OpCmpJmpEqu);

// Compiles the values of a device statement (window, PICTURE, WINPOS,
// WINSIZ, pcg0): the first value is the statement result, the others are
// freed once the instruction is emitted.
void compileValues(Compiler& c, Tokens& t, const Captures& r, int count, int32_t* out,
                   int32_t& result) {
  for (int k = 0; k < count; ++k) {
    int start = r[2 + 2 * k];
    out[k] = compileExpr(c, 99, t, start, r[3 + 2 * k]);
  }
  result = out[0];
}
void finishValues(Compiler& c, const int32_t* values, int count, int32_t& result) {
  bool failed = false;
  for (int k = 0; k < count; ++k) {
    if (values[k] < 0) failed = true;
    if (k > 0) tmpFree(c, values[k]);
  }
  if (failed) {
    tmpFree(c, result);
    result = -1;
  }
}

// The value of run %2 as the statement result.
int32_t valueOf(Compiler& c, Tokens& t, const Captures& r) {
  int start = r[2];
  return compileExpr(c, 99, t, start, r[3]);
}

// Compiles one statement at `position`. Returns the position of the next
// statement, or -1 when no form applies or the statement failed.
int compileStatement(Compiler& c, Tokens& t, int position, int end) {
  CompileState& s = c.compile;
  Captures r{};
  int32_t result = 0;
  int next = -1;
  auto match = [&](int id, const char* pattern) {
    r[0] = position;
    return matchPhrase(c, id, pattern, t, r);
  };
  auto loopOpen = [&] { return s.lbd > 0; };

  if (match(2, "[!2= !3!4!5]{") && (t[r[4]] == tok::RangeLess || t[r[4]] == tok::RangeLessEqual)) {
    blocks::openCountLoop(c, t, r);
    next = r[1];
  } else if (match(30, "[!2]{")) {
    blocks::openRepeatLoop(c, t, r);
    next = r[1];
  } else {
    blocks::openInlineRange(c, t, position, end);
    if (s.reported) return -1;
    int32_t v[4] = {};
    if (match(0, "!2 = !3;")) {
      emit(c, OpCpy, t[r[2]], t[r[3]]);
    } else if (match(10, "!2 = !3 + 1; if (!4 < !5) goto !6;") && t[r[2]] == t[r[3]] &&
               t[r[2]] == t[r[4]]) {
      emit(c, OpIncJmpLesThn, t[r[6]], 0, t[r[2]], t[r[5]]);
    } else if (match(9, "!2 = !3 + 1;") && t[r[2]] == t[r[3]]) {
      emit(c, OpInc, t[r[2]]);
    } else if (match(1, "!2 = !3 !4 !5;") && isArithmeticToken(t[r[4]])) {
      emit(c, t[r[4]] - kArithmeticTokenOffset, t[r[2]], t[r[3]], t[r[5]]);
    } else if (match(3, "print %2;")) {
      result = valueOf(c, t, r);
      emit(c, OpPrint, result);
    } else if (match(4, "goto !2;") || match(36, "GO !2;")) {
      emit(c, OpJmp, t[r[2]]);
    } else if (match(5, "if (%2) goto !4;") || match(37, "IF (%2) GO !4;")) {
      compileCondJump(c, t, r[2], r[3], 0, t[r[4]], result);
    } else if (match(6, "time;")) {
      emit(c, OpTime);
    } else if (match(7, "!2:")) {
      defineLabel(c, t[r[2]]);
    } else if (match(11, "if (%2) {") || match(38, "IF (%2) {")) {
      blocks::openIf(c, t, r, result);
    } else if (match(12, "} else {") && blocks::innermost(c)[blocks::Kind] == blocks::KindIf) {
      blocks::elseBranch(c);
    } else if (match(13, "}") && blocks::innermost(c)[blocks::Kind] == blocks::KindIf) {
      blocks::closeIf(c);
    } else if (match(14, "for (&2; &4; &6) {") || match(55, "FOR (&2; &4; &6) {")) {
      blocks::openFor(c, t, r, result);
    } else if (match(15, "}") && blocks::innermost(c)[blocks::Kind] == blocks::KindLoop) {
      blocks::closeLoop(c, t, result);
    } else if (match(16, "continue;") && loopOpen()) {
      emit(c, OpJmp, blocks::loopRecord(c)[blocks::LabelB]);
    } else if (match(17, "break;") && loopOpen()) {
      emit(c, OpJmp, blocks::loopRecord(c)[blocks::LabelC]);
    } else if (match(18, "if (%2) continue;") && loopOpen()) {
      compileCondJump(c, t, r[2], r[3], 0, blocks::loopRecord(c)[blocks::LabelB], result);
    } else if (match(19, "if (%2) break;") && loopOpen()) {
      compileCondJump(c, t, r[2], r[3], 0, blocks::loopRecord(c)[blocks::LabelC], result);
    } else if (match(20, "prints %2;")) {
      result = valueOf(c, t, r);
      emit(c, OpPrints, result);
    } else if (match(21, "int") || match(22, "AWin") || match(24, "AInt") || match(25, "APlay") ||
               match(26, "AInt32") || match(27, "char")) {
      next = compileDecl(c, t, position, result);
    } else if (match(23, "static")) {
      // Nothing: the declaration after the keyword is a statement of its own.
    } else if (match(28, "while (%4) {")) {
      blocks::openWhile(c, t, r, result);
    } else if (match(45, "pcg0 %2, %4, %6;") || match(46, "PCG0 %2, %4, %6;")) {
      compileValues(c, t, r, 3, v, result);
      emit(c, OpPcg0, v[0], v[1], v[2]);
      finishValues(c, v, 3, result);
    } else if (match(47, "pcg1 %2;") || match(48, "PCG1 %2;")) {
      result = valueOf(c, t, r);
      emit(c, OpPcg1, result);
    } else if (match(49, "pcg2 %2;") || match(50, "PCG2 %2;")) {
      result = valueOf(c, t, r);
      emit(c, OpPcg2, result);
    } else if (match(51, "pcg3 %2;") || match(52, "PCG3 %2;")) {
      result = valueOf(c, t, r);
      emit(c, OpPcg3, result);
    } else if (match(53, "window %2, %4;") || match(54, "WINDOW %2, %4;")) {
      compileValues(c, t, r, 2, v, result);
      emit(c, OpWindow, v[0], v[1]);
      finishValues(c, v, 2, result);
    } else if (match(56, "PICTURE %2, %4, %6;")) {
      compileValues(c, t, r, 3, v, result);
      emit(c, OpPicture, 0, v[0], v[1], v[2]);
      finishValues(c, v, 3, result);
    } else if (match(57, "PICTURE %2;")) {
      result = valueOf(c, t, r);
      emit(c, OpPicture, 0, result, tok::Zero, tok::Zero);
    } else if (match(58, "WINPOS %2, %4, %6;")) {
      compileValues(c, t, r, 3, v, result);
      emit(c, OpWinPos, 0, v[0], v[1], v[2]);
      finishValues(c, v, 3, result);
    } else if (match(59, "WINSIZ %2, %4, %6;")) {
      compileValues(c, t, r, 3, v, result);
      emit(c, OpWinSiz, 0, v[0], v[1], v[2]);
      finishValues(c, v, 3, result);
    } else if (match(8, "&2;")) {
      int start = r[2];
      result = compileExpr(c, 99, t, start, r[3]);
    } else {
      return -1;
    }
  }
  tmpFree(c, result);
  if (result < 0 || s.reported) return -1;
  return next >= 0 ? next : r[1];
}

// Resets the per-compilation state.
void resetCompileState(Compiler& c) {
  CompileState& s = c.compile;
  s.writePosition = 0;
  s.tempInUse.fill(false);
  s.labelCounter = 0;
  s.bd = 0;
  s.lbd = 0;
  s.pendingRangeEnd = -1;
  s.reported = false;
  s.expressionDepth = 0;
  s.labelDefined.fill(false);
  s.blocks[0] = {};
}

}  // namespace

void compileCondJump(Compiler& c, Tokens& t, int start, int end, int jumpWhenFalse, int32_t label,
                     int32_t& result) {
  if (end - start == 3 && t[start + 1] >= tok::Equal && t[start + 1] <= tok::Greater) {
    emit(c, OpCmpJmpEqu + ((t[start + 1] - tok::Equal) ^ jumpWhenFalse), label, 0, t[start],
         t[start + 2]);
    return;
  }
  int position = start;
  int32_t r = compileExpr(c, 99, t, position, end);
  emit(c, jumpWhenFalse ? OpCmpJmpEqu : OpCmpJmpNotEqu, label, 0, r, tok::Zero);
  tmpFree(c, r);
  if (r < 0) {
    tmpFree(c, result);
    result = -1;
  }
}

const std::vector<std::string>& statementKeywords() {
  // The words that begin the statement forms tried in compileStatement.
  static const std::vector<std::string> words = {
      "print", "prints", "goto", "GO", "if", "IF", "else", "for", "FOR", "while", "continue",
      "break", "time", "int", "AWin", "AInt", "AInt32", "APlay", "char", "static", "pcg0",
      "PCG0", "pcg1", "PCG1", "pcg2", "PCG2", "pcg3", "PCG3", "window", "WINDOW", "PICTURE",
      "WINPOS", "WINSIZ"};
  return words;
}

int compileText(Compiler& c, const char* text) {
  Tokens t;
  std::vector<int32_t> lines;
  c.source.line = 1;
  Diagnosis& d = c.diag;
  d.text = text;
  d.badOffset = -1;
  d.outOfTemporaries = false;
  d.tokens = &t;
  d.statement = 0;
  d.stop = d.furthest = -1;
  // The explanation of an error reads the tokens only while they live.
  struct Forget {
    Diagnosis& d;
    ~Forget() { d.tokens = nullptr; }
  } forget{d};
  if (!tokenize(c, text, t, &lines, &d.offsets)) return 1;
  // The sequence ends in four 0 codes; the first becomes ";" so every text
  // ends with a statement end.
  int end = static_cast<int>(t.size()) - 3;
  t[end - 1] = tok::Semicolon;
  resetCompileState(c);
  CompileState& s = c.compile;
  int position = 0;
  for (;;) {
    if (s.pendingRangeEnd == position) blocks::closeInlineRange(c);
    c.source.line = lines[size_t(position)];
    d.statement = position;
    d.stop = d.furthest = -1;
    int from = s.writePosition;
    if (t[position] == 0) {
      emit(c, OpEnd);
      noteStatementLines(c, from, s.writePosition, c.source.line);
      if (s.bd > 0) {
        // Told at the line that opened the innermost block left open.
        c.source.line = c.source.blockLine[size_t(s.bd / 10)];
        compileMessage(c, "block nesting error (bd=%d, lbd=%d)", s.bd, s.lbd);
        return 1;
      }
      return resolveJumps(c) ? 0 : 1;
    }
    int openBefore = s.bd;
    int next = compileStatement(c, t, position, end);
    noteStatementLines(c, from, s.writePosition, c.source.line);
    if (s.bd > openBefore && s.bd / 10 < kBlockRecords) {
      c.source.blockLine[size_t(s.bd / 10)] = c.source.line;
      d.blockToken[size_t(s.bd / 10)] = position;
    }
    if (next < 0) {
      if (!s.reported) {
        std::string message = "syntax error :";
        for (int k = 0; k < 10; ++k) {
          int at = position + k;
          int32_t code = at < static_cast<int>(t.size()) ? t[at] : 0;
          message += ' ';
          message += c.tokenText[code];
        }
        compileMessage(c, "%s", message.c_str());
      }
      return 1;
    }
    position = next;
  }
}

int compileAndRun(Compiler& c, char* text, bool ownsText, const char* sourceName) {
  int32_t startClock = clockMilliseconds();
  c.source.name = sourceName && text && hasSeveralLines(text) ? sourceName : "";
  c.diag.name = sourceName ? sourceName : "";
  c.faulted = false;
  int failed = text ? compileText(c, text) : 1;
  if (ownsText) std::free(text);
  if (!failed) {
    // At a terminal a run error is told once, after the run, with its line.
    const qm4_fault_handler handler = c.faultHandler;
    void* const user = c.faultUser;
    if (c.diag.explain && !handler) c.faultHandler = [](void*, const char*) {};
    runCompiled(c, startClock);
    c.faultHandler = handler;
    c.faultUser = user;
    tellRunError(c);
  }
  c.source.name.clear();
  return failed;
}

}  // namespace qm4::compiler
