// The expression compiler: one recursive operator-precedence pass that emits
// the instructions of a value and answers with the slot that holds it, and
// the table of built-in call templates tried where an operand is expected.
#include <string>

#include "compiler/compiler.h"
#include "exec/exec.h"

namespace qm4::compiler {

using namespace exec;

namespace {

struct BuiltinTemplate {
  int id;
  const char* pattern;
  int arguments;
  int32_t opcode;
};

// The built-in call table, in the order tried. Templates of one name are
// ordered by argument count, so the first that fits the call's commas wins.
constexpr BuiltinTemplate kBuiltins[] = {
    {200, "printf(%2)", 1, OpPrintf3},
    {201, "printf(%2, %4)", 2, OpPrintf3},
    {202, "printf(%2, %4, %6)", 3, OpPrintf3},
    {203, "printf(%2, %4, %6, %8)", 4, OpPrintf7},
    {204, "printf(%2, %4, %6, %8, %10)", 5, OpPrintf7},
    {210, "aOpenWin(%2, %4, %6)", 3, OpOpenWin},
    {211, "aSetPix(%2, %4, %6, %8)", 4, OpSetPix},
    {212, "aRgb8(%2, %4, %6)", 3, OpRgb8},
    {213, "aFillRect(%2, %4, %6, %8, %10, %12)", 6, OpFillRect},
    {214, "aSetMode(%2, %4)", 2, OpSetMode},
    {215, "aDrawLine(%2, %4, %6, %8, %10, %12)", 6, OpDrawLine},
    {216, "aFillOvalCent(%2, %4, %6, %8, %10, %12)", 6, OpFillOvalCent},
    {217, "aWait(%2)", 1, OpWait},
    {218, "aFf16Sqrt(%2)", 1, OpFf16Sqrt},
    {219, "aFf16Sin(%2)", 1, OpFf16Sin},
    {220, "aFf16Cos(%2)", 1, OpFf16Cos},
    {221, "AWin_isClose(%2)", 1, OpWinIsClose},
    {222, "aMul64Shr(%2, %4, %6)", 3, OpMul64Shr},
    {223, "aArgMaxLstInt(%2, %4, %6)", 3, OpArgMaxLstInt},
    {224, "AWin_col16(%2)", 1, OpWinCol16},
    {225, "AUpdateMinMax(%2, %4, %6)", 3, OpUpdateMinMax},
    {226, "ASwapTmp(%2, %4, %6)", 3, OpSwapTmp},
    {227, "aEchBox(%2, %4, %6, %8, %10, %12, %14, %16)", 8, OpEchBox},
    {228, "aEch(%2, %4, %6, %8, %10, %12)", 6, OpEch},
    {229, "aRnd(%2)", 1, OpRnd},
    {230, "aGetEch(%2, %4, %6)", 3, OpGetEch},
    {231, "aArgMaxRndInt(%2, %4, %6)", 3, OpArgMaxRndInt},
    {232, "aOpenWinEx(%2, %4, %6)", 3, OpOpenWinEx},
    {233, "aOpenPlay16(%2)", 1, OpOpenPlay16},
    {234, "APlay_mml(%2, %4, %6)", 3, OpPlayMml},
    {235, "APlay_run(%2)", 1, OpPlayRun},
    {236, "aPrintTime()", 0, OpTime},
    {237, "aInput(%2)", 1, OpInput},
    {276, "INPUT(%2)", 1, OpInput},
    {238, "aBitBlt(%2, %4, %6, %8, %10, %12)", 6, OpBitBlt},
    {239, "aGrPrintf(%2, %4, %6, %8, %10, %12)", 6, OpGrPrintf7},
    {240, "aGrPrintf(%2, %4, %6, %8, %10, %12, %14)", 7, OpGrPrintf7},
    {241, "aGrPrintf(%2, %4, %6, %8, %10, %12, %14, %16)", 8, OpGrPrintf11},
    {242, "aGrPrintf(%2, %4, %6, %8, %10, %12, %14, %16, %18)", 9, OpGrPrintf11},
    {243, "aGrPrintf(%2, %4, %6, %8, %10, %12, %14, %16, %18, %20)", 10, OpGrPrintf11},
    {244, "aInkey(%2, %4)", 2, OpInkey},
    {245, "aMoveDx(%2)", 1, OpMoveDx},
    {246, "aSaturateInt(%2, %4, %6)", 3, OpSaturateInt},
    {247, "aMaxInt(%2, %4)", 2, OpMaxInt},
    {248, "AWin_close(%2)", 1, OpWinClose},
    {249, "aFillOval(%2, %4, %6, %8, %10, %12)", 6, OpFillOval},
    {250, "aMoveDy(%2)", 1, OpMoveDy},
    {251, "pr %2", 1, OpPr},
    {252, "PR %2", 1, OpPr},
    {253, "prs %2", 1, OpPrs},
    {254, "PRS %2", 1, OpPrs},
    {255, "prsp", 0, OpPrsp},
    {256, "PRSP", 0, OpPrsp},
    {257, "prlf", 0, OpPrlf},
    {258, "PRLF", 0, OpPrlf},
    {259, "play %2", 1, OpPlay},
    {260, "PLAY %2", 1, OpPlay},
    {261, "play1 %2", 1, OpPlay1},
    {262, "PLAY1 %2", 1, OpPlay1},
    {263, "play2 %2", 1, OpPlay2},
    {264, "PLAY2 %2", 1, OpPlay2},
    {270, "play3 %2", 1, OpPlay3},
    {271, "PLAY3 %2", 1, OpPlay3},
    {272, "play4 %2", 1, OpPlay4},
    {273, "PLAY4 %2", 1, OpPlay4},
    {274, "play5 %2", 1, OpPlay5},
    {275, "PLAY5 %2", 1, OpPlay5},
    {265, "aXorShift32_seed(%2)", 1, OpXorShift32Seed},
    {266, "pris %2", 1, OpPris},
    {267, "PRIS %2", 1, OpPris},
    {268, "strchr(%2, %4)", 2, OpStrchr},
    {269, "aGetPix(%2, %4, %6)", 3, OpGetPix},
    {277, "PRINTF(%2)", 1, OpPrintf3},
    {278, "PRINTF(%2, %4)", 2, OpPrintf3},
    {279, "PRINTF(%2, %4, %6)", 3, OpPrintf3},
    {280, "PRINTF(%2, %4, %6, %8)", 4, OpPrintf7},
    {281, "PRINTF(%2, %4, %6, %8, %10)", 5, OpPrintf7},
    {282, "RND(%2)", 1, OpRnd},
    {283, "END", 0, OpEndStmt},
    {284, "CLS", 0, OpCls},
};
static_assert(sizeof kBuiltins / sizeof kBuiltins[0] == 80);

constexpr int kMaxBuiltinArguments = 11;

// Tries one template at record[0]: 0 when it does not match, otherwise 1
// with the result slot (or -1) in `result`.
int compileBuiltin(Context& c, const BuiltinTemplate& b, Tokens& tokens, Captures& record,
                   int32_t& result) {
  if (!matchPhrase(c, b.id, b.pattern, tokens, record)) return 0;
  int32_t t = tmpAlloc(c);
  int32_t args[kMaxBuiltinArguments] = {};
  bool failed = false;
  for (int k = 0; k < b.arguments; ++k) {
    int position = record[2 + 2 * k];
    args[k] = compileExpr(c, 99, tokens, position, record[3 + 2 * k]);
    if (args[k] < 0) failed = true;
  }
  emit(c, b.opcode, t, args[0], args[1], args[2]);
  if (b.arguments > 3) emit(c, OpExt, args[3], args[4], args[5], args[6]);
  if (b.arguments > 7) emit(c, OpExt, args[7], args[8], args[9], args[10]);
  for (int k = 0; k < b.arguments; ++k) tmpFree(c, args[k]);
  if (failed || t < 0) {
    tmpFree(c, t);
    t = -1;
  }
  result = t;
  return 1;
}

// Binding level of a binary operator token, or 0 when it is none.
int bindingLevel(int32_t code) {
  switch (code) {
    case tok::Star: case tok::Slash: case tok::Percent: return 3;
    case tok::Plus: case tok::Minus: return 4;
    case tok::ShiftRight: return 5;
    case tok::Less: case tok::GreaterEqual: case tok::LessEqual: case tok::Greater: return 6;
    case tok::Equal: case tok::NotEqual: return 7;
    case tok::Amp: return 8;
    case tok::Caret: return 9;
    default: return 0;
  }
}

// Opcode of a binary operator: arithmetic tokens are their opcode plus 9,
// comparisons their compare-and-set opcode plus 3.
int32_t binaryOpcode(int32_t code) { return bindingLevel(code) >= 6 && bindingLevel(code) <= 7 ? code - 3 : code - 9; }

}  // namespace

namespace {
// Counts the nesting of compileExpr calls; deeper than the limit fails the
// expression (a syntax error) instead of exhausting the stack.
struct DepthGuard {
  int& depth;
  explicit DepthGuard(int& d) : depth(++d) {}
  ~DepthGuard() { --depth; }
  bool tooDeep() const { return depth > kMaxExpressionDepth; }
};
}  // namespace

int32_t compileExpr(Context& c, int level, Tokens& tokens, int& position, int end) {
  if (position >= end) return 0;
  DepthGuard guard(c.compile.expressionDepth);
  if (guard.tooDeep()) return -1;
  int p = position;
  Captures record{};
  int32_t produced;
  int32_t right = 0;

  // The primary operand.
  record[0] = p;
  if (matchPhrase(c, 80, "(%2)", tokens, record)) {
    int inner = record[2];
    produced = compileExpr(c, 99, tokens, inner, record[3]);
    p = record[1];
  } else if (tokens[p] == tok::PlusPlus) {
    ++p;
    int32_t d = compileExpr(c, 2, tokens, p, end);
    // Incrementing nothing would write the always-zero slot 0.
    if (d == 0) d = -1;
    if (d > 0) emit(c, OpInc, d);
    produced = d;
  } else if (tokens[p] == tok::Minus) {
    ++p;
    int32_t e = compileExpr(c, 2, tokens, p, end);
    // A failed operand needs no temporary (and no second message).
    int32_t t = e < 0 ? -1 : tmpAlloc(c);
    emit(c, OpNeg, t, e);
    produced = t;
    right = e;
  } else {
    bool matched = false;
    for (const BuiltinTemplate& b : kBuiltins) {
      record[0] = p;
      if (compileBuiltin(c, b, tokens, record, produced)) {
        p = record[1];
        matched = true;
        break;
      }
    }
    // Any token is an operand, except a brace: a stray "}" is an error.
    if (!matched) {
      produced = tokens[p] == tok::LBrace || tokens[p] == tok::RBrace ? -1 : tokens[p];
      ++p;
    }
  }

  // The operator loop.
  int32_t left = 0;
  bool keepLeft = false;
  for (;;) {
    if (!keepLeft) tmpFree(c, left);
    tmpFree(c, right);
    left = produced;
    if (right < 0 || left < 0) {
      tmpFree(c, left);
      return -1;
    }
    right = 0;
    keepLeft = false;
    if (p >= end) break;
    int32_t code = tokens[p];
    record[0] = p;
    if (code == tok::PlusPlus) {
      ++p;
      int32_t t = tmpAlloc(c);
      emit(c, OpCpy, t, left);
      emit(c, OpInc, left);
      produced = t;
    } else if (level > 14 && matchPhrase(c, 81, "[%2]=", tokens, record)) {
      int inner = record[2];
      int32_t i = compileExpr(c, 99, tokens, inner, record[3]);
      p = record[1];
      int32_t v = compileExpr(c, 15, tokens, p, end);
      emit(c, OpArrayStore, left, i, v);
      produced = v;
      right = i;
    } else if ((record[0] = p, matchPhrase(c, 82, "[%2]", tokens, record))) {
      int inner = record[2];
      int32_t i = compileExpr(c, 99, tokens, inner, record[3]);
      p = record[1];
      int32_t t = tmpAlloc(c);
      emit(c, OpArrayLoad, left, i, t);
      produced = t;
      right = i;
    } else if (int bl = bindingLevel(code); bl != 0 && bl < level) {
      ++p;
      int32_t r = compileExpr(c, bl, tokens, p, end);
      int32_t t = tmpAlloc(c);
      emit(c, binaryOpcode(code), t, left, r);
      produced = t;
      right = r;
    } else if ((code == tok::AndAnd && level > 11) || (code == tok::OrOr && level > 12)) {
      // The right operand is skipped when the left one decides.
      const bool isAnd = code == tok::AndAnd;
      ++p;
      int32_t t = tmpAlloc(c);
      emit(c, OpCpy, t, isAnd ? tok::Zero : tok::One);
      int32_t label = newLabel(c);
      const int32_t jump = isAnd ? OpCmpJmpEqu : OpCmpJmpNotEqu;
      emit(c, jump, label, 0, left, tok::Zero);
      int32_t r = compileExpr(c, isAnd ? 11 : 12, tokens, p, end);
      emit(c, jump, label, 0, r, tok::Zero);
      emit(c, OpCpy, t, isAnd ? tok::One : tok::Zero);
      defineLabel(c, label);
      produced = t;
      right = r;
    } else if (code == tok::Assign && level > 14) {
      ++p;
      int32_t v = compileExpr(c, 15, tokens, p, end);
      emit(c, OpCpy, left, v);
      produced = left;
      keepLeft = true;
      right = v;
    } else if (code >= tok::AddAssign && code <= tok::ShrAssign && level > 14) {
      ++p;
      int32_t v = compileExpr(c, 15, tokens, p, end);
      emit(c, code - 40, left, left, v);
      produced = left;
      keepLeft = true;
      right = v;
    } else {
      break;
    }
  }
  if (level == 99 && p < end) {
    tmpFree(c, left);
    return -1;
  }
  position = p;
  return left;
}

std::vector<BuiltinCall> builtinCalls() {
  std::vector<BuiltinCall> calls;
  for (const BuiltinTemplate& b : kBuiltins) {
    std::string name(b.pattern);
    name.resize(name.find_first_of(" (") == std::string::npos ? name.size()
                                                              : name.find_first_of(" ("));
    calls.push_back({name, b.arguments});
  }
  return calls;
}

}  // namespace qm4::compiler
