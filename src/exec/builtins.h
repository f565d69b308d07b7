// The registration table of the executor's built-in operations: for every
// opcode that is not executed inline, the operation, where its arguments
// start in the instruction and how many there are.
#pragma once

#include "exec/exec.h"

namespace qm4::exec {

struct BuiltinEntry {
  const char* name;     // the language's name, for messages
  Builtin operation;    // nullptr for opcodes the executor runs inline
  int8_t firstOperand;  // 1 for statement forms, 2 for calls (o1 is the result)
  int8_t count;         // argument values gathered from consecutive operands
};

// The entry of an opcode (0 .. kOpcodeCount - 1).
const BuiltinEntry& builtinEntry(int32_t opcode);

// Word offset of operand n (1 .. 12) within a multi-slot instruction: the
// OpExt slots carry o5..o8 and o9..o12 after their own opcode word.
constexpr int operandWord(int n) { return n <= 4 ? n : n <= 8 ? n + 1 : n + 2; }

}  // namespace qm4::exec
