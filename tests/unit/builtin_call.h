// Runs one built-in as its instruction would, for the tests: the argument
// values in call order (statement forms included) go into spare slots of the
// variable table, the instruction into the internal code, and its adapter
// runs it. The result lands in `result`; false after a fault.
#pragma once

#include "exec/builtins.h"

namespace qm4::test {

inline bool callBuiltin(exec::Machine& m, int32_t opcode, const int32_t* arguments,
                        int32_t* result) {
  if (opcode < 0 || opcode >= exec::kOpcodeCount) return false;
  const exec::BuiltinEntry& b = exec::builtinEntry(opcode);
  if (!b.call) return false;
  constexpr int32_t kFirstSlot = kTokenTableSize - 16;  // operand n in slot kFirstSlot + n
  int32_t* code = m.program.ic.data();
  for (int w = 0; w < 3 * kWordsPerSlot; ++w) code[w] = 0;
  code[0] = opcode;
  code[kWordsPerSlot] = code[2 * kWordsPerSlot] = exec::OpExt;
  for (int n = 1; n <= 12; ++n) {
    code[exec::operandWord(n)] = kFirstSlot + n;
    m.program.var[size_t(kFirstSlot + n)] = 0;
  }
  int32_t* var = m.program.var.data();
  for (int k = 0; k < b.parameters; ++k) var[kFirstSlot + b.firstOperand + k] = arguments[k];
  m.rt.faulted = false;
  bool ok = b.call(m, code);
  if (result) *result = m.program.var[size_t(kFirstSlot + 1)];
  return ok;
}

}  // namespace qm4::test
