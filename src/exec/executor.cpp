// The execution loop: runs the internal code from word 0 with its hot state
// in locals, the core operations inline and every other built-in through
// the registration table.
#include <climits>
#include <cstdio>

#include "exec/builtins.h"
#include "sound/sound.h"
#include "window/window.h"

namespace qm4::exec {

namespace {

constexpr const char* kNames[kOpcodeCount] = {
#define OP(number, name, slots, effect) #name,
#include "exec/opcodes.def"
#undef OP
};
constexpr int8_t kSlots[kOpcodeCount] = {
#define OP(number, name, slots, effect) slots,
#include "exec/opcodes.def"
#undef OP
};
// The table must list every opcode once, in order.
constexpr bool opcodesInOrder() {
  int expected = 0;
#define OP(number, name, slots, effect) \
  if (number != expected++) return false;
#include "exec/opcodes.def"
#undef OP
  return expected == kOpcodeCount;
}
static_assert(opcodesInOrder());

// Calls the registered operation of a built-in opcode with its argument
// values gathered from the instruction's operands.
bool callBuiltin(Context& c, const int32_t* ip) {
  const BuiltinEntry& b = builtinEntry(ip[0]);
  if (!b.operation) return runError(c, "opcode %d cannot be executed", ip[0]);
  int32_t args[12] = {};
  int32_t* V = c.var.data();
  for (int k = 0; k < b.count; ++k) args[k] = V[ip[operandWord(b.firstOperand + k)]];
  return b.operation(c, args, &V[ip[1]]);
}

// One run. `Budgeted` adds the instruction budget used by fuzzing and tests.
template <bool Budgeted>
void runLoop(Context& c, int32_t startClock) {
  int32_t* const V = c.var.data();
  const int32_t* const ic = c.ic.data();
  const std::atomic<int>& stop = c.stop;
  int32_t printCounter = c.printLimit + 1;
  int64_t budget = c.instructionBudget;
  const int32_t* ip = ic;

// Operand n of the current instruction, and the slot it names.
#define O(n) ip[n]
#define S(n) V[ip[n]]
#define NEXT(slots) \
  ip += 5 * (slots); \
  continue
#define JUMP() \
  ip = ic + ip[2]; \
  continue
#define WRAP(expr) int32_t(uint32_t(expr))

  for (;;) {
    if (stop.load(std::memory_order_relaxed)) return;
    if constexpr (Budgeted) {
      if (--budget < 0) {
        runError(c, "the instruction budget is used up");
        return;
      }
    }
    switch (ip[0]) {
      case OpCpy: S(1) = S(2); NEXT(1);
      case OpCmpSetEqu: S(1) = S(2) == S(3); NEXT(1);
      case OpCmpSetNotEqu: S(1) = S(2) != S(3); NEXT(1);
      case OpCmpSetLesThn: S(1) = S(2) < S(3); NEXT(1);
      case OpCmpSetGrtEqu: S(1) = S(2) >= S(3); NEXT(1);
      case OpCmpSetLesEqu: S(1) = S(2) <= S(3); NEXT(1);
      case OpCmpSetGrtThn: S(1) = S(2) > S(3); NEXT(1);
      case OpAdd: S(1) = WRAP(uint32_t(S(2)) + uint32_t(S(3))); NEXT(1);
      case OpSub: S(1) = WRAP(uint32_t(S(2)) - uint32_t(S(3))); NEXT(1);
      case OpMul: S(1) = WRAP(uint32_t(S(2)) * uint32_t(S(3))); NEXT(1);
      case OpDiv:
      case OpMod: {
        int32_t a = S(2), b = S(3);
        if (b == 0) {
          runError(c, "division by zero");
          return;
        }
        // The most negative value divided by -1 stays itself, remainder 0.
        if (b == -1) S(1) = ip[0] == OpDiv ? WRAP(0u - uint32_t(a)) : 0;
        else S(1) = ip[0] == OpDiv ? a / b : a % b;
        NEXT(1);
      }
      case OpAnd: S(1) = S(2) & S(3); NEXT(1);
      case OpXor: S(1) = S(2) ^ S(3); NEXT(1);
      case OpShr: S(1) = S(2) >> (S(3) & 31); NEXT(1);
      case OpInc: S(1) = WRAP(uint32_t(S(1)) + 1u); NEXT(1);
      case OpNeg: S(1) = WRAP(0u - uint32_t(S(2))); NEXT(1);
      case OpJmp: JUMP();
      case OpCmpJmpEqu: if (S(3) == S(4)) { JUMP(); } NEXT(1);
      case OpCmpJmpNotEqu: if (S(3) != S(4)) { JUMP(); } NEXT(1);
      case OpCmpJmpLesThn: if (S(3) < S(4)) { JUMP(); } NEXT(1);
      case OpCmpJmpGrtEqu: if (S(3) >= S(4)) { JUMP(); } NEXT(1);
      case OpCmpJmpLesEqu: if (S(3) <= S(4)) { JUMP(); } NEXT(1);
      case OpCmpJmpGrtThn: if (S(3) > S(4)) { JUMP(); } NEXT(1);
      case OpIncJmpLesThn:
        S(3) = WRAP(uint32_t(S(3)) + 1u);
        if (S(3) < S(4)) { JUMP(); }
        NEXT(1);
      case OpPrint: std::printf("%d\n", S(1)); NEXT(1);
      case OpTime:
        std::printf("time: %.3f[sec]\n",
                    double(WRAP(uint32_t(clockMilliseconds()) - uint32_t(startClock))) / 1000.0);
        NEXT(1);
      case OpEnd:
      case OpEndStmt:
        if (c.musicQueued) sound::playQueued(c);
        return;
      case OpPrints: {
        const char* text = stringArgument(c, S(1), "prints");
        if (!text) return;
        std::puts(text);
        NEXT(1);
      }
      case OpArrayNew: {
        int32_t length = S(2);
        if (length < 0) {
          runError(c, "array length %d is negative", length);
          return;
        }
        uint32_t ref = c.arena.allocateArray(length);
        if (!ref) {
          runError(c, "an array of %d elements does not fit in memory", length);
          return;
        }
        S(1) = int32_t(ref);
        NEXT(1);
      }
      case OpArrayInit: {
        // An initialiser longer than its array fills the array and stops.
        int64_t length = c.arena.arrayLength(uint32_t(S(1)));
        if (length < 0) {
          runError(c, "%d is not an array", S(1));
          return;
        }
        int32_t* to = c.arena.at<int32_t>(uint32_t(S(1)));
        const int32_t* from = c.arena.at<int32_t>(uint32_t(O(2)));
        for (int64_t k = 0; k < O(3) && k < length; ++k) to[k] = from[k];
        NEXT(1);
      }
      case OpArrayStore: {
        int32_t* e = c.arena.element(uint32_t(S(1)), S(2));
        if (!e) {
          runError(c, "index %d is outside the array", S(2));
          return;
        }
        *e = S(3);
        NEXT(1);
      }
      case OpArrayLoad: {
        const int32_t* e = c.arena.element(uint32_t(S(1)), S(2));
        if (!e) {
          runError(c, "index %d is outside the array", S(2));
          return;
        }
        S(3) = *e;
        NEXT(1);
      }
      case OpPr:
        // The print limit: the first L values are written, the next one ends the run.
        if (printCounter > 0 && --printCounter == 0) {
          std::printf("\n!PRLIMIT!(%d)\n", c.printLimit);
          return;
        }
        std::printf("%d ", S(2));
        NEXT(1);
      case OpUpdateMinMax:
        if (S(2) > S(4)) S(2) = S(4);
        if (S(3) < S(4)) S(3) = S(4);
        NEXT(1);
      case OpSwapTmp:
        S(4) = S(2);
        S(2) = S(3);
        S(3) = S(4);
        NEXT(1);
      default:
        if (ip[0] < 0 || ip[0] >= kOpcodeCount) {
          runError(c, "opcode %d cannot be executed", ip[0]);
          return;
        }
        if (!callBuiltin(c, ip)) return;
        NEXT(kSlots[ip[0]]);
    }
  }
#undef O
#undef S
#undef NEXT
#undef JUMP
#undef WRAP
}

}  // namespace

const char* opcodeName(int32_t opcode) {
  return opcode >= 0 && opcode < kOpcodeCount ? kNames[opcode] : "?";
}
int opcodeSlots(int32_t opcode) { return opcode >= 0 && opcode < kOpcodeCount ? kSlots[opcode] : 1; }

void run(Context& c, int32_t startClock) {
  c.stop.store(0, std::memory_order_relaxed);
  c.musicQueued = false;
  if (c.instructionBudget > 0) runLoop<true>(c, startClock);
  else runLoop<false>(c, startClock);
  std::fflush(stdout);
}

void runCompiled(Context& c, int32_t startClock) {
  if (c.casm == 0) run(c, startClock);
  else list(c, startClock);
  window::flushCurrent(c);
}

}  // namespace qm4::exec
