// The executor: the opcode table, the run of compiled code, the built-in
// operations and the listing of the internal code.
//
// Design note. The compiler leaves the code in `Context::ic`, five words per
// instruction, jumps already resolved to word positions. `run` executes it
// from word 0 with its hot state in locals; `list` prints it as
// register-machine statements instead. A run ends at OpEnd or OpEndStmt, at
// the stop flag, at the print limit, or at a run-time fault, which prints one
// line through `runError` and returns to the caller like any other end.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

namespace qm4::exec {

enum Opcode : int32_t {
#define OP(number, name, slots, effect) Op##name = number,
#include "exec/opcodes.def"
#undef OP
};

inline constexpr int kOpcodeCount = 98;

// Names ("Cpy" for OpCpy) and slot counts, derived from the same table.
const char* opcodeName(int32_t opcode);
int opcodeSlots(int32_t opcode);

// Runs the compiled code from word 0. `startClock` is the millisecond clock
// read when compilation began.
void run(Context& c, int32_t startClock);

// Prints the compiled code as register-machine statements.
void list(Context& c, int32_t startClock);

// Runs the compiled code, or lists it when the casm setting is on, and then
// refreshes the current window so the picture is up to date.
void runCompiled(Context& c, int32_t startClock);

}  // namespace qm4::exec
