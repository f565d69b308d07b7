// Declarations: the type keywords carry no run-time types, so a declaration
// only matters for what it initialises (arrays, their initialiser lists and
// scalar values); plain names compile to nothing.
#include "compiler/compiler.h"

namespace qm4::compiler {

using namespace exec;

namespace {

// The value list of "{ ... }" starting at `position`, filled from the slots'
// contents at compile time. Returns the position of the "}", or -1 when the
// sequence ends first.
int readInitialiser(Compiler& c, const Tokens& t, int position, std::vector<int32_t>& values) {
  int k = position;
  while (t[k] != tok::RBrace) {
    if (t[k] == 0) return -1;
    ++k;
  }
  for (int i = position; i < k; ++i) {
    if (t[i] == tok::Comma) continue;
    if (t[i] == tok::Minus) {
      // A sign right before the "}" has nothing to negate and is ignored.
      if (i + 1 < k) values.push_back(int32_t(0u - uint32_t(c.program.var[t[++i]])));
      continue;
    }
    values.push_back(c.program.var[t[i]]);
  }
  return k;
}

}  // namespace

int compileDecl(Compiler& c, Tokens& t, int keywordPosition, int32_t& result) {
  int position = keywordPosition + 1;
  while (t[position - 1] != tok::Semicolon) {
    Captures r{};
    int32_t value = 0;
    int next;
    r[0] = position;
    if (matchPhrase(c, kArrayLast, t, r) || (r[0] = position, matchPhrase(c, kArrayNext, t, r))) {
      int size = r[3];
      value = compileExpr(c, 99, t, size, r[4]);
      emit(c, OpArrayNew, t[r[2]], value);
      next = r[1];
    } else if ((r[0] = position, matchPhrase(c, kArrayInitialised, t, r))) {
      int size = r[3];
      value = compileExpr(c, 99, t, size, r[4]);
      emit(c, OpArrayNew, t[r[2]], value);
      std::vector<int32_t> values;
      int close = readInitialiser(c, t, r[1], values);
      if (close < 0) {
        tmpFree(c, value);
        result = -1;
        return position;
      }
      uint32_t data = c.rt.arena.allocate(values.size() * 4);
      if (!values.empty() && data == 0) {
        tmpFree(c, value);
        result = -1;
        return position;
      }
      for (size_t k = 0; k < values.size(); ++k) c.rt.arena.at<int32_t>(data)[k] = values[k];
      emit(c, OpArrayInit, t[r[2]], int32_t(data), int32_t(values.size()));
      next = close + 2;
    } else if ((r[0] = position, matchPhrase(c, kPointer, t, r))) {
      ++position;
      continue;
    } else if ((r[0] = position, matchPhrase(c, kNameNext, t, r)) ||
               (r[0] = position, matchPhrase(c, kNameLast, t, r))) {
      next = r[1];
    } else if ((r[0] = position, matchPhrase(c, kValueNext, t, r)) ||
               (r[0] = position, matchPhrase(c, kValueLast, t, r))) {
      int start = r[3];
      value = compileExpr(c, 99, t, start, r[4]);
      emit(c, OpCpy, t[r[2]], value);
      next = r[1];
    } else {
      return position;
    }
    tmpFree(c, value);
    if (value < 0) {
      result = -1;
      return position;
    }
    position = next;
  }
  return position;
}

}  // namespace qm4::compiler
