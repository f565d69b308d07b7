// The executor's side of the table of built-ins: for every built-in's
// opcode, the adapter that decodes its operands and calls the C face's
// function. Made from runtime/builtins.def.
#pragma once

#include "exec/exec.h"

namespace qm4::exec {

// Decodes the operands of the instruction at `ip`, calls the built-in's
// function of the C face and stores its result; false after a fault.
using Adapter = bool (*)(Machine& m, const int32_t* ip);

struct BuiltinEntry {
  const char* name = nullptr;     // the language's name, for messages
  Adapter run = nullptr;          // nullptr for opcodes that are no adapted built-in
  Adapter call = nullptr;         // for every built-in, the inline ones too
  int8_t firstOperand = 0;        // 1 for statements of the STMT1 form, else 2
  int8_t parameters = 0;          // operands the C function takes
  // What the C function gives and takes, for the listing: the result, then
  // each parameter, as 'V' a value, 'S' a slot it writes, 'P' a reference
  // (a text, a format, a window, a player) or '-' (no result).
  const char* kinds = nullptr;
};

// The entry of an opcode (0 .. kOpcodeCount - 1).
const BuiltinEntry& builtinEntry(int32_t opcode);

// Word offset of operand n (1 .. 12) within a multi-slot instruction: the
// OpExt slots carry o5..o8 and o9..o12 after their own opcode word.
constexpr int operandWord(int n) { return n <= 4 ? n : n <= 8 ? n + 1 : n + 2; }

}  // namespace qm4::exec
