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

// The eight operators from + to >> are seeded one after another in the token table, so a range
// test is enough.
bool isArithmeticToken(int32_t code) { return code >= tok::Plus && code <= tok::ShiftRight; }

// "!2 = !3 !4 !5;" emits the operator token's opcode (kArithmeticTokenOffset).
// A comparison "a OP b" jumps with OpCmpJmpEqu plus the token's distance from
// "=="; flipping bit 0 of that distance gives the opposite comparison.
static_assert(tok::NotEqual - tok::Equal == OpCmpJmpNotEqu - OpCmpJmpEqu &&
              tok::Less - tok::Equal == OpCmpJmpLesThn - OpCmpJmpEqu &&
              tok::GreaterEqual - tok::Equal == OpCmpJmpGrtEqu - OpCmpJmpEqu &&
              tok::LessEqual - tok::Equal == OpCmpJmpLesEqu - OpCmpJmpEqu &&
              tok::Greater - tok::Equal == OpCmpJmpGrtThn - OpCmpJmpEqu);
// The distances run == 0, != 1, < 2, >= 3, <= 4, > 5, so 2 ^ 1 = 3 turns < into >=.
static_assert(((OpCmpJmpEqu - OpCmpJmpEqu) ^ 1) == OpCmpJmpNotEqu - OpCmpJmpEqu &&
              ((OpCmpJmpLesThn - OpCmpJmpEqu) ^ 1) == OpCmpJmpGrtEqu - OpCmpJmpEqu &&
              ((OpCmpJmpLesEqu - OpCmpJmpEqu) ^ 1) == OpCmpJmpGrtThn - OpCmpJmpEqu);

// The statements of the table of built-ins (forms STMT1 and STMT2), each
// name and then its twin, each with the most values first: "pcg0 %2, %4,
// %6;". Values beyond those given are the constant 0.
struct StatementTemplate {
  int id;
  std::string pattern;
  int values;  // given in the statement
  int most;    // the built-in's most; the ones between are the constant 0
  int32_t opcode;
  int firstOperand;  // 1 for STMT1, 2 for STMT2 (operand 1 is then 0)
};

const std::vector<StatementTemplate>& statementTemplates() {
  static const std::vector<StatementTemplate> templates = [] {
    std::vector<StatementTemplate> out;
    auto add = [&out](const char* name, Form form, int fewest, int most, int32_t opcode) {
      if (form != STMT1 && form != STMT2) return;
      for (int n = most; n >= fewest; --n) {
        int id = firstStatementTemplateId() + int(out.size());
        out.push_back({id, builtinPattern(name, WORD, n) + ";", n, most, opcode,
                       form == STMT1 ? 1 : 2});
      }
    };
#define QM4_BUILTIN(opcode, number, name, twin, form, fewest, most, how, native, result, \
                    function, parameters)                                              \
  static_assert((form != STMT1 && form != STMT2) || most <= 3,                        \
                "a statement of the table takes at most three values");               \
  add(name, form, fewest, most, Op##opcode);                                           \
  if (*twin) add(twin, form, fewest, most, Op##opcode);
#include "runtime/builtins.def"
#undef QM4_BUILTIN
    if (firstStatementTemplateId() + int(out.size()) > kPatternIds) {
      std::fprintf(stderr, "the pattern cache holds too few entries\n");
      std::abort();
    }
    return out;
  }();
  return templates;
}

// Compiles a statement of the table that matched: its values from left to
// right, the first as the statement result; the others are freed once the
// instruction is emitted, and a failing one fails the statement.
void compileTableStatement(Compiler& c, Tokens& t, const Captures& r,
                           const StatementTemplate& f, int32_t& result) {
  int32_t v[4] = {};
  for (int k = 0; k < f.values; ++k) {
    int start = r[2 + 2 * k];
    v[k] = compileExpr(c, 99, t, start, r[3 + 2 * k]);
  }
  for (int k = f.values; k < f.most; ++k) v[k] = tok::Zero;
  result = v[0];
  if (f.firstOperand == 1) emit(c, f.opcode, v[0], v[1], v[2]);
  else emit(c, f.opcode, 0, v[0], v[1], v[2]);
  bool failed = false;
  for (int k = 0; k < f.values; ++k) {
    if (v[k] < 0) failed = true;
    if (k > 0) tmpFree(c, v[k]);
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
  auto match = [&](Phrase p) {
    r[0] = position;
    return matchPhrase(c, p, t, r);
  };
  auto matchTemplate = [&](int id, const char* pattern) {
    r[0] = position;
    return matchPhrase(c, id, pattern, t, r);
  };
  auto loopOpen = [&] { return s.lbd > 0; };
  auto matchTableStatement = [&]() -> const StatementTemplate* {
    for (const StatementTemplate& f : statementTemplates())
      if (matchTemplate(f.id, f.pattern.c_str())) return &f;
    return nullptr;
  };

  if (match(kCountLoop) && (t[r[4]] == tok::RangeLess || t[r[4]] == tok::RangeLessEqual)) {
    blocks::openCountLoop(c, t, r);
    next = r[1];
  } else if (match(kRepeatLoop)) {
    blocks::openRepeatLoop(c, t, r);
    next = r[1];
  } else {
    blocks::openInlineRange(c, t, position, end);
    if (s.reported) return -1;
    if (match(kCopy)) {
      emit(c, OpCpy, t[r[2]], t[r[3]]);
    } else if (match(kIncrementAndJump) && t[r[2]] == t[r[3]] &&
               t[r[2]] == t[r[4]]) {
      emit(c, OpIncJmpLesThn, t[r[6]], 0, t[r[2]], t[r[5]]);
    } else if (match(kIncrement) && t[r[2]] == t[r[3]]) {
      emit(c, OpInc, t[r[2]]);
    } else if (match(kArithmetic) && isArithmeticToken(t[r[4]])) {
      emit(c, t[r[4]] - kArithmeticTokenOffset, t[r[2]], t[r[3]], t[r[5]]);
    } else if (match(kPrint)) {
      result = valueOf(c, t, r);
      emit(c, OpPrint, result);
    } else if (match(kGoto) || match(kGotoTwin)) {
      emit(c, OpJmp, t[r[2]]);
    } else if (match(kIfGoto) || match(kIfGotoTwin)) {
      compileCondJump(c, t, r[2], r[3], 0, t[r[4]], result);
    } else if (match(kTime)) {
      emit(c, OpTime);
    } else if (match(kLabel)) {
      defineLabel(c, t[r[2]]);
    } else if (match(kIf) || match(kIfTwin)) {
      blocks::openIf(c, t, r, result);
    } else if (match(kElse) && blocks::innermost(c).kind == Block::Kind::If) {
      blocks::elseBranch(c);
    } else if (match(kCloseIf) && blocks::innermost(c).kind == Block::Kind::If) {
      blocks::closeIf(c);
    } else if (match(kFor) || match(kForTwin)) {
      blocks::openFor(c, t, r, result);
    } else if (match(kCloseLoop) && blocks::innermost(c).kind == Block::Kind::Loop) {
      blocks::closeLoop(c, t, result);
    } else if (match(kContinue) && loopOpen()) {
      emit(c, OpJmp, blocks::innermostLoop(c).next);
    } else if (match(kBreak) && loopOpen()) {
      emit(c, OpJmp, blocks::innermostLoop(c).exit);
    } else if (match(kIfContinue) && loopOpen()) {
      compileCondJump(c, t, r[2], r[3], 0, blocks::innermostLoop(c).next, result);
    } else if (match(kIfBreak) && loopOpen()) {
      compileCondJump(c, t, r[2], r[3], 0, blocks::innermostLoop(c).exit, result);
    } else if (match(kPrints)) {
      result = valueOf(c, t, r);
      emit(c, OpPrints, result);
    } else if (match(kDeclareInt) || match(kDeclareWindow) || match(kDeclareAInt) || match(kDeclarePlayer) ||
               match(kDeclareInt32) || match(kDeclareChar)) {
      next = compileDecl(c, t, position, result);
    } else if (match(kStatic)) {
      // Nothing: the declaration after the keyword is a statement of its own.
    } else if (match(kWhile)) {
      blocks::openWhile(c, t, r, result);
    } else if (const StatementTemplate* f = matchTableStatement()) {
      compileTableStatement(c, t, r, *f, result);
    } else if (match(kExpression)) {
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
  // Only the compile state is cleared. Tokens and variable values stay, so a later text sees what
  // earlier ones assigned.
  CompileState& s = c.compile;
  s.writePosition = 0;
  s.tempInUse.fill(false);
  s.labelCounter = 0;
  s.bd = 0;
  s.lbd = 0;
  // No position is negative, so -1 means that no range waits to be closed.
  s.pendingRangeEnd = -1;
  s.reported = false;
  s.expressionDepth = 0;
  s.labelDefined.fill(false);
  s.blocks[0] = {};
}

}  // namespace

// jumpWhenFalse must be 0 or 1, since it is used as the bit to flip. The result is changed only on
// failure.
void compileCondJump(Compiler& c, Tokens& t, int start, int end, int jumpWhenFalse, int32_t label,
                     int32_t& result) {
  // Exactly three tokens such as "i < 10" need no temporary: with jumpWhenFalse 1 the distance 2
  // becomes 3, a jump on >=. "i < n + 1" has five and takes the general way below, which compares
  // the value with 0.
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
  // The words that begin the statement forms tried in compileStatement, and
  // the names of the statements of the table of built-ins.
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out = {"print", "prints", "goto", "GO", "if", "IF", "else",
                                    "for", "FOR", "while", "continue", "break", "time", "int",
                                    "AWin", "AInt", "AInt32", "APlay", "char", "static"};
    for (const StatementTemplate& f : statementTemplates()) {
      std::string word = f.pattern.substr(0, f.pattern.find_first_of(" ;"));
      if (out.back() != word) out.push_back(word);
    }
    return out;
  }();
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
          message += c.program.tokenText[code];
        }
        compileMessage(c, "%s", message.c_str());
      }
      return 1;
    }
    position = next;
  }
}

int compileText(Session& s, const char* text) {
  Compiler c(s);
  return compileText(c, text);
}

int compileAndRun(Session& s, char* text, bool ownsText, const char* sourceName) {
  int32_t startClock = clockMilliseconds();
  Compiler c(s);
  c.source.name = sourceName && text && hasSeveralLines(text) ? sourceName : "";
  c.diag.name = sourceName ? sourceName : "";
  c.rt.faulted = false;
  int failed = text ? compileText(c, text) : 1;
  if (ownsText) std::free(text);
  if (!failed) {
    // At a terminal a run error is told once, after the run, with its line.
    const qm4_fault_handler handler = c.rt.faultHandler;
    void* const user = c.rt.faultUser;
    if (c.diag.explain && !handler) c.rt.faultHandler = [](void*, const char*) {};
    runCompiled(s.machine, startClock);
    c.rt.faultHandler = handler;
    c.rt.faultUser = user;
    tellRunError(c);
  }
  return failed;
}

}  // namespace qm4::compiler
