// The executor: the opcode table, the program and the machine that runs it,
// the run of compiled code, the built-ins' adapters and the listing of
// the internal code.
//
// Design note. The compiler leaves the code in `Program::ic`, five words per
// instruction, jumps already resolved to word positions; its operands are
// slots of the variable table. `run` executes it from word 0 with its hot
// state in locals; `list` prints it as register-machine statements instead.
// A run ends at OpEnd or OpEndStmt, at the stop flag, at the print limit, or
// at a run-time fault, which prints one line through `runError` and returns
// to the caller like any other end. Built-ins are the functions of the C
// face (qm4.h); the executor reaches them through adapters made from the one
// table of built-ins, which decode the slots into values and texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/runtime.h"

namespace qm4::exec {

enum Opcode : int32_t {
#define OP(number, name, slots, effect) Op##name = number,
#include "exec/opcodes.inc"
#undef OP
};

// The built-ins from this opcode on are QM4's own, beyond the language it
// started from: their names take a token code only once a program writes
// them, and the listing shows them from the table of built-ins.
inline constexpr int32_t kFirstOwnOpcode = OpWinIsShown;

inline constexpr int kOpcodeCount = 0
#define OP(number, name, slots, effect) +1
#include "exec/opcodes.inc"
#undef OP
    ;

// How a built-in is written, a column of runtime/builtins.def: a call
// "name(%2, %4)", a word "name %2", or a statement "name %2, %4;" whose
// values start at operand 1 (STMT1) or operand 2 (STMT2).
enum Form : int8_t { CALL, WORD, STMT1, STMT2 };
constexpr int firstOperand(Form form) { return form == STMT1 ? 1 : 2; }

// The length of each opcode's instruction in five-word slots.
inline constexpr int8_t kOpcodeSlots[kOpcodeCount] = {
#define OP(number, name, slots, effect) slots,
#include "exec/opcodes.inc"
#undef OP
};

// Names ("Cpy" for OpCpy) and slot counts, derived from the same table.
const char* opcodeName(int32_t opcode);
int opcodeSlots(int32_t opcode);

// A page of the address space. The variable table starts on a page boundary
// and the executor's threaded code half a page after one, so that a store to
// a slot and a load of the code never share their low twelve address bits,
// which would make the load wait; the speed of the loops otherwise depended
// on where the heap happened to put the two (up to 10% in isort).
inline constexpr size_t kPageBytes = 4096;

// A program as a value: what the compiler fills and the executor runs. The
// slots (indexed by token code) with their texts, which the listing and the
// messages name them by, and their values, the variable table; the internal
// code; and the line table, the source line of every instruction slot.
// Making one is all it takes to hold another program.
struct Program {
  std::array<std::string, kTokenTableSize> tokenText;
  // Starts on a page boundary, for the executor's placement of its code.
  alignas(kPageBytes) std::array<int32_t, kTokenTableSize> var{};

  // The internal code, with room for a multi-slot instruction's tail.
  std::array<int32_t, kIcWords + 3 * kWordsPerSlot> ic{};

  // The line of every instruction slot, filled as statements are compiled,
  // so a fault found by the executor maps back to its statement.
  std::array<int32_t, kIcWords / kWordsPerSlot + 4> slotLine{};
};

// What a run is given: the runtime the built-ins work on, the program, and
// the settings of a run and what the last one left. It owns neither; the
// session that holds the two makes one over them.
struct Machine {
  Machine(Runtime& runtime, Program& code) : rt(runtime), program(code) {}
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Runtime& rt;
  Program& program;

  // A non-zero casm setting lists the code instead of running it.
  int casm = 0;
  // Instruction budget per run for fuzzing and tests; 0 means unlimited.
  int64_t instructionBudget = 0;
  // The word position of the instruction at which the last run faulted, or
  // -1, so the fault can be told with its source line.
  int32_t faultWord = -1;
  // How many runs ended at the print limit, so the shell can say at a
  // terminal how to lift it.
  int printLimitEnds = 0;
};

// 1 for a number or character literal, 2 for a string literal, else 0: the
// kind of a token by the first character of its text.
inline int tokenKind(const Program& p, int32_t code) {
  if (code <= 0 || code >= kTokenTableSize || p.tokenText[code].empty()) return 0;
  char first = p.tokenText[code][0];
  if ((first >= '0' && first <= '9') || first == '\'') return 1;
  return first == '"' ? 2 : 0;
}

// The text at a string reference: "(null)" for 0, or nullptr after a
// run-time fault report naming `builtinName` when it lies outside the arena.
const char* stringArgument(Runtime& rt, int32_t ref, const char* builtinName);

// Runs the compiled code from word 0. `startClock` is the millisecond clock
// read when compilation began.
void run(Machine& m, int32_t startClock);

// Prints the compiled code as register-machine statements.
void list(Machine& m, int32_t startClock);

// Runs the compiled code, or lists it when the casm setting is on, and then
// refreshes the current window so the picture is up to date.
void runCompiled(Machine& m, int32_t startClock);

}  // namespace qm4::exec
