// The expression compiler: one recursive operator-precedence pass that emits
// the instructions of a value and answers with the slot that holds it, and
// the table of built-in call templates tried where an operand is expected.
#include <string>
#include <vector>

#include "compiler/compiler.h"

namespace qm4::compiler {

using namespace exec;

std::string builtinPattern(const char* name, Form form, int arguments) {
  std::string pattern = name;
  if (form == CALL) pattern += '(';
  for (int k = 0; k < arguments; ++k) {
    pattern += k > 0 ? ", %" : form == CALL ? "%" : " %";
    pattern += std::to_string(2 + 2 * k);
  }
  if (form == CALL) pattern += ')';
  return pattern;
}

namespace {

struct BuiltinTemplate {
  int id;
  std::string pattern;
  int arguments;
  int32_t opcode;
  std::string name;  // the built-in's name, the pattern's first token
};

// QM4's own built-ins (kFirstOwnOpcode) take a token code for their name
// only once a program writes it, as any name does, so a program that does
// not use them keeps every code for names of its own: until then such a
// template cannot match, and it is not tokenized (which would give its name
// a code).
bool unwritten(const Compiler& c, const BuiltinTemplate& b) {
  return b.opcode >= kFirstOwnOpcode && c.session.patterns[b.id].empty() &&
         c.session.tokenIndex.find(b.name) == c.session.tokenIndex.end();
}

// Pattern cache ids of the call templates: one per template, after the
// compiler's own phrases.
constexpr int kFirstBuiltinPatternId = kPhraseCount;

// The built-in call table, made from the table of built-ins in its order:
// each line's name and then its twin, each with every argument count from
// the fewest to the most, so the first template that fits the call's commas
// wins.
const std::vector<BuiltinTemplate>& builtinTemplates() {
  static const std::vector<BuiltinTemplate> templates = [] {
    std::vector<BuiltinTemplate> out;
    auto add = [&out](const char* name, Form form, int fewest, int most, int32_t opcode) {
      if (form != CALL && form != WORD) return;
      for (int n = fewest; n <= most; ++n) {
        int id = kFirstBuiltinPatternId + int(out.size());
        out.push_back({id, builtinPattern(name, form, n), n, opcode, name});
      }
    };
#define QM4_BUILTIN(opcode, number, name, twin, form, fewest, most, how, native, result, \
                    function, parameters)                                       \
  add(name, form, fewest, most, Op##opcode);                                                   \
  if (*twin) add(twin, form, fewest, most, Op##opcode);
#include "runtime/builtins.def"
#undef QM4_BUILTIN
    return out;
  }();
  return templates;
}

// The most arguments of any call, which its three instruction slots hold.
constexpr int kMaxBuiltinArguments = [] {
  int most = 0;
#define QM4_BUILTIN(opcode, number, name, twin, form, fewest, most_, how, native, result, \
                    function, parameters)                                       \
  if (most_ > most) most = most_;
#include "runtime/builtins.def"
#undef QM4_BUILTIN
  return most;
}();
// Three instruction slots hold the result and eleven arguments.
constexpr int kArgumentsInThreeSlots = 11;
static_assert(kMaxBuiltinArguments <= kArgumentsInThreeSlots);

// Tries one template at record[0]: 0 when it does not match, otherwise 1
// with the result slot (or -1) in `result`.
int compileBuiltin(Compiler& c, const BuiltinTemplate& b, Tokens& tokens, Captures& record,
                   int32_t& result) {
  if (!matchPhrase(c, b.id, b.pattern.c_str(), tokens, record)) return 0;
  int32_t t = tmpAlloc(c);
  int32_t args[kArgumentsInThreeSlots] = {};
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
constexpr int kComparisonTokenOffset = 3;
static_assert(tok::Equal - kComparisonTokenOffset == OpCmpSetEqu && tok::NotEqual - 3 == OpCmpSetNotEqu &&
              tok::Less - 3 == OpCmpSetLesThn && tok::GreaterEqual - 3 == OpCmpSetGrtEqu &&
              tok::LessEqual - 3 == OpCmpSetLesEqu && tok::Greater - 3 == OpCmpSetGrtThn);
int32_t binaryOpcode(int32_t code) { return bindingLevel(code) >= 6 && bindingLevel(code) <= 7 ? code - kComparisonTokenOffset
                                                           : code - kArithmeticTokenOffset;
}

// The compound assignments "+=" .. ">>=" are their operator's opcode plus 40.
constexpr int kCompoundTokenOffset = 40;
static_assert(tok::AddAssign - kCompoundTokenOffset == OpAdd &&
              tok::ShrAssign - kCompoundTokenOffset == OpShr &&
              tok::ShrAssign - tok::AddAssign == OpShr - OpAdd);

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

int32_t compileExpr(Compiler& c, int level, Tokens& tokens, int& position, int end) {
  if (position >= end) return 0;
  DepthGuard guard(c.compile.expressionDepth);
  if (guard.tooDeep()) return -1;
  int p = position;
  Captures record{};
  int32_t produced;
  int32_t right = 0;

  // The primary operand.
  record[0] = p;
  if (matchPhrase(c, kParenthesised, tokens, record)) {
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
    for (const BuiltinTemplate& b : builtinTemplates()) {
      if (unwritten(c, b)) continue;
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
      if (produced < 0 && c.diag.stop < 0) c.diag.stop = p;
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
    } else if (level > 14 && matchPhrase(c, kElementStore, tokens, record)) {
      int inner = record[2];
      int32_t i = compileExpr(c, 99, tokens, inner, record[3]);
      p = record[1];
      int32_t v = compileExpr(c, 15, tokens, p, end);
      emit(c, OpArrayStore, left, i, v);
      produced = v;
      right = i;
    } else if ((record[0] = p, matchPhrase(c, kElementLoad, tokens, record))) {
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
      emit(c, code - kCompoundTokenOffset, left, left, v);
      produced = left;
      keepLeft = true;
      right = v;
    } else {
      break;
    }
  }
  if (level == 99 && p < end) {
    if (c.diag.stop < 0) c.diag.stop = p;
    tmpFree(c, left);
    return -1;
  }
  position = p;
  return left;
}

int firstStatementTemplateId() {
  return kFirstBuiltinPatternId + int(builtinTemplates().size());
}

std::vector<BuiltinCall> builtinCalls() {
  std::vector<BuiltinCall> calls;
  for (const BuiltinTemplate& b : builtinTemplates()) calls.push_back({b.name, b.arguments});
  return calls;
}

}  // namespace qm4::compiler
