// The execution loop: translates the internal code once per run into a
// threaded form (handler and direct slot pointers per instruction), runs it
// with computed goto or, in the QM4_SWITCH_DISPATCH build, with a plain
// switch over the same handlers, the core operations inline and every other
// built-in through the registration table.
#include <climits>
#include <cstdio>
#include <vector>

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

// The opcodes with a handler of their own in the loop below; every other
// opcode goes through the registration table (or is reported as not
// executable). In the computed-goto build a handler missing from this list
// is an unused label, and a listed one without handler does not compile.
#define QM4_INLINE_OPS(X)                                                                  \
  X(Cpy) X(CmpSetEqu) X(CmpSetNotEqu) X(CmpSetLesThn) X(CmpSetGrtEqu) X(CmpSetLesEqu)       \
  X(CmpSetGrtThn) X(Add) X(Sub) X(Mul) X(Div) X(Mod) X(And) X(Xor) X(Shr) X(Inc) X(Neg)    \
  X(Jmp) X(CmpJmpEqu) X(CmpJmpNotEqu) X(CmpJmpLesThn) X(CmpJmpGrtEqu) X(CmpJmpLesEqu)      \
  X(CmpJmpGrtThn) X(IncJmpLesThn) X(Print) X(Time) X(End) X(Prints) X(ArrayNew)            \
  X(ArrayInit) X(ArrayStore) X(ArrayLoad) X(Pr) X(UpdateMinMax) X(SwapTmp) X(EndStmt)      \
  X(Rnd) X(Mul64Shr)

// Handler numbers beyond the opcodes: a word that is no opcode, and a jump
// whose target is not the start of a translated instruction.
constexpr int kInvalidHandler = kOpcodeCount;
constexpr int kBadJumpHandler = kOpcodeCount + 1;
constexpr int kHandlerCount = kOpcodeCount + 2;

// One instruction of the threaded form. The slot pointers point straight
// into the variable table; a jump's operand 2 becomes the instruction it
// continues at. `code` is the instruction's first word in the ic, for the
// operands that are not slots and for the built-ins' argument gathering.
struct Insn {
  intptr_t handler;  // computed goto: the handler's label; switch: its number
  int32_t* a;
  union {
    int32_t* b;
    const Insn* to;
  };
  int32_t* c;
  int32_t* d;
  const int32_t* code;
};

// Instruction slots of the ic, the tail of a multi-slot instruction included,
// plus one for the bad-jump stand-in.
constexpr int kIcSlots = (kIcWords + 3 * kWordsPerSlot) / kWordsPerSlot;

// The translation buffer: sized once per thread on first use, then reused by
// every run, so a run allocates nothing.
std::vector<Insn>& translationBuffer() {
  thread_local std::vector<Insn> buffer;
  if (buffer.empty()) buffer.resize(kIcSlots + 1);
  return buffer;
}

// Translates the ic slot by slot up to and including the first OpEnd (the
// end of every compiled text). Every slot is translated on its own, so a
// jump to any slot start behaves as the plain ic would: an OpExt slot is an
// instruction that cannot be executed. `handlers` maps handler numbers to
// what the loop dispatches on.
void translate(Context& ctx, Insn* out, const intptr_t* handlers) {
  int32_t* const V = ctx.var.data();
  const int32_t* const ic = ctx.ic.data();
  auto slot = [V](int32_t operand) {
    // Operands that are no slot (counts, data references) are never used as
    // slots; clamping keeps their pointers inside the table anyway.
    return V + (operand >= 0 && operand < kTokenTableSize ? operand : 0);
  };
  int last = 0;
  while (last < kIcSlots - 1 && ic[last * kWordsPerSlot] != OpEnd) ++last;
  Insn* const badJump = out + last + 1;
  badJump->handler = handlers[kBadJumpHandler];
  badJump->code = ic + (last + 1) * kWordsPerSlot;
  for (int k = 0; k <= last; ++k) {
    const int32_t* w = ic + k * kWordsPerSlot;
    Insn& t = out[k];
    int32_t op = w[0];
    int handler = op >= 0 && op < kOpcodeCount ? op : kInvalidHandler;
    t.handler = handlers[handler];
    t.a = slot(w[1]);
    t.c = slot(w[3]);
    t.d = slot(w[4]);
    t.code = w;
    if (op >= OpJmp && op <= OpIncJmpLesThn) {
      int32_t target = w[2];
      bool inside = target >= 0 && target % kWordsPerSlot == 0 && target / kWordsPerSlot <= last;
      t.to = inside ? out + target / kWordsPerSlot : badJump;
    } else {
      t.b = slot(w[2]);
    }
  }
}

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

// GCC merges the identical dispatch tails of the handlers into one shared
// indirect jump, which the branch predictor cannot tell apart; these passes
// are the ones that do it.
#if defined(__GNUC__) && !defined(__clang__) && !QM4_SWITCH_DISPATCH
#define QM4_DISPATCH_LOOP __attribute__((optimize("no-gcse", "no-crossjumping")))
#else
#define QM4_DISPATCH_LOOP
#endif

// One run. `Budgeted` adds the instruction budget used by fuzzing and tests.
template <bool Budgeted>
QM4_DISPATCH_LOOP void runLoop(Context& c, int32_t startClock) {
  const std::atomic<int>& stop = c.stop;
  int32_t printCounter = c.printLimit + 1;
  int64_t budget = c.instructionBudget;
  Insn* const code = translationBuffer().data();

  // The arena bounds that the array checks compare against, kept in locals
  // and read again after every operation that may allocate.
  const char* arenaBase = c.arena.base();
  uint32_t arenaTop = c.arena.top();
#define REFRESH_ARENA() arenaTop = c.arena.top()

#if QM4_SWITCH_DISPATCH
  static constexpr intptr_t kHandlers[kHandlerCount] = {
#define OP(number, name, slots, effect) number,
#include "exec/opcodes.def"
#undef OP
      kInvalidHandler, kBadJumpHandler};
  translate(c, code, kHandlers);
#else
  intptr_t handlers[kHandlerCount];
  for (intptr_t& h : handlers) h = reinterpret_cast<intptr_t>(&&L_Builtin);
#define X(name) handlers[Op##name] = reinterpret_cast<intptr_t>(&&L_##name);
  QM4_INLINE_OPS(X)
#undef X
  handlers[kInvalidHandler] = reinterpret_cast<intptr_t>(&&L_Invalid);
  handlers[kBadJumpHandler] = reinterpret_cast<intptr_t>(&&L_BadJump);
  translate(c, code, handlers);
#endif
  const Insn* ip = code;

// The stop flag (and the budget) before every instruction.
#define CHECK()                                                  \
  if (stop.load(std::memory_order_relaxed)) return;              \
  if constexpr (Budgeted) {                                      \
    if (--budget < 0) {                                          \
      runError(c, "the instruction budget is used up");          \
      return;                                                    \
    }                                                            \
  }
#if QM4_SWITCH_DISPATCH
#define HANDLER(name) case Op##name:
#define DISPATCH() continue
#else
#define HANDLER(name) L_##name:
#define DISPATCH() \
  CHECK();         \
  goto* reinterpret_cast<const void*>(ip->handler)
#endif
#define S1 (*ip->a)
#define S2 (*ip->b)
#define S3 (*ip->c)
#define S4 (*ip->d)
#define NEXT(slots)   \
  ip += (slots);      \
  DISPATCH()
#define JUMP()  \
  ip = ip->to;  \
  DISPATCH()
#define WRAP(expr) int32_t(uint32_t(expr))
// The element V[o1][V[o2]] or a fault: the reference must reach an array in
// the arena and the index must lie below its stored length, as
// Arena::element checks it. One compare covers the reference and the end of
// the element (a reference below the first offset wraps to a huge value),
// a second the stored length. Arrays start on a 4-byte boundary, so a
// reference off it (a string reference plus one) reaches none.
#define ELEMENT(pointer, type)                                                           \
  uint32_t ref_ = uint32_t(S1), index_ = uint32_t(S2);                                   \
  if (uint64_t(ref_ - Arena::kFirstOffset) + uint64_t(index_) * 4 + 4 >                  \
          uint64_t(arenaTop - Arena::kFirstOffset) ||                                    \
      ref_ % 4 != 0 ||                                                                   \
      index_ >= *reinterpret_cast<const uint32_t*>(arenaBase + ref_ - 4)) {              \
    runError(c, "index %d is outside the array", S2);                                   \
    return;                                                                              \
  }                                                                                      \
  type* pointer = reinterpret_cast<type*>(const_cast<char*>(arenaBase) + ref_) + index_

#if QM4_SWITCH_DISPATCH
  for (;;) {
    CHECK();
    switch (ip->handler) {
#else
  DISPATCH();
  {
    {
#endif
      HANDLER(Cpy) S1 = S2; NEXT(1);
      HANDLER(CmpSetEqu) S1 = S2 == S3; NEXT(1);
      HANDLER(CmpSetNotEqu) S1 = S2 != S3; NEXT(1);
      HANDLER(CmpSetLesThn) S1 = S2 < S3; NEXT(1);
      HANDLER(CmpSetGrtEqu) S1 = S2 >= S3; NEXT(1);
      HANDLER(CmpSetLesEqu) S1 = S2 <= S3; NEXT(1);
      HANDLER(CmpSetGrtThn) S1 = S2 > S3; NEXT(1);
      HANDLER(Add) S1 = WRAP(uint32_t(S2) + uint32_t(S3)); NEXT(1);
      HANDLER(Sub) S1 = WRAP(uint32_t(S2) - uint32_t(S3)); NEXT(1);
      HANDLER(Mul) S1 = WRAP(uint32_t(S2) * uint32_t(S3)); NEXT(1);
      HANDLER(Div) {
        int32_t a = S2, b = S3;
        if (b == 0) {
          runError(c, "division by zero");
          return;
        }
        // The most negative value divided by -1 stays itself.
        S1 = b == -1 ? WRAP(0u - uint32_t(a)) : a / b;
        NEXT(1);
      }
      HANDLER(Mod) {
        int32_t a = S2, b = S3;
        if (b == 0) {
          runError(c, "division by zero");
          return;
        }
        S1 = b == -1 ? 0 : a % b;
        NEXT(1);
      }
      HANDLER(And) S1 = S2 & S3; NEXT(1);
      HANDLER(Xor) S1 = S2 ^ S3; NEXT(1);
      HANDLER(Shr) S1 = S2 >> (S3 & 31); NEXT(1);
      HANDLER(Inc) S1 = WRAP(uint32_t(S1) + 1u); NEXT(1);
      HANDLER(Neg) S1 = WRAP(0u - uint32_t(S2)); NEXT(1);
      HANDLER(Jmp) JUMP();
      HANDLER(CmpJmpEqu) if (S3 == S4) { JUMP(); } NEXT(1);
      HANDLER(CmpJmpNotEqu) if (S3 != S4) { JUMP(); } NEXT(1);
      HANDLER(CmpJmpLesThn) if (S3 < S4) { JUMP(); } NEXT(1);
      HANDLER(CmpJmpGrtEqu) if (S3 >= S4) { JUMP(); } NEXT(1);
      HANDLER(CmpJmpLesEqu) if (S3 <= S4) { JUMP(); } NEXT(1);
      HANDLER(CmpJmpGrtThn) if (S3 > S4) { JUMP(); } NEXT(1);
      HANDLER(IncJmpLesThn) {
        int32_t v = WRAP(uint32_t(S3) + 1u);
        S3 = v;
        if (v < S4) { JUMP(); }
        NEXT(1);
      }
      HANDLER(Print) std::printf("%d\n", S1); NEXT(1);
      HANDLER(Time)
        std::printf("time: %.3f[sec]\n",
                    double(WRAP(uint32_t(clockMilliseconds()) - uint32_t(startClock))) / 1000.0);
        NEXT(1);
      HANDLER(End)
      HANDLER(EndStmt)
        if (c.musicQueued) sound::playQueued(c);
        return;
      HANDLER(Prints) {
        const char* text = stringArgument(c, S1, "prints");
        if (!text) return;
        std::puts(text);
        NEXT(1);
      }
      HANDLER(ArrayNew) {
        int32_t length = S2;
        if (length < 0) {
          runError(c, "array length %d is negative", length);
          return;
        }
        uint32_t ref = c.arena.allocateArray(length);
        if (!ref) {
          runError(c, "an array of %d elements does not fit in memory", length);
          return;
        }
        REFRESH_ARENA();
        S1 = int32_t(ref);
        NEXT(1);
      }
      HANDLER(ArrayInit) {
        // An initialiser longer than its array fills the array and stops.
        int64_t length = c.arena.arrayLength(uint32_t(S1));
        if (length < 0) {
          runError(c, "%d is not an array", S1);
          return;
        }
        int32_t* to = c.arena.at<int32_t>(uint32_t(S1));
        const int32_t* from = c.arena.at<int32_t>(uint32_t(ip->code[2]));
        for (int64_t k = 0; k < ip->code[3] && k < length; ++k) to[k] = from[k];
        NEXT(1);
      }
      HANDLER(ArrayStore) {
        ELEMENT(e, int32_t);
        *e = S3;
        NEXT(1);
      }
      HANDLER(ArrayLoad) {
        ELEMENT(e, const int32_t);
        S3 = *e;
        NEXT(1);
      }
      HANDLER(Pr)
        // The print limit: the first L values are written, the next one ends the run.
        if (printCounter > 0 && --printCounter == 0) {
          std::printf("\n!PRLIMIT!(%d)\n", c.printLimit);
          return;
        }
        std::printf("%d ", S2);
        NEXT(1);
      HANDLER(UpdateMinMax)
        if (S2 > S4) S2 = S4;
        if (S3 < S4) S3 = S4;
        NEXT(1);
      HANDLER(SwapTmp)
        S4 = S2;
        S2 = S3;
        S3 = S4;
        NEXT(1);
      HANDLER(Rnd) S1 = int32_t(nextRandom(c, uint32_t(S2))); NEXT(1);
      HANDLER(Mul64Shr) {
        int64_t product = int64_t(S2) * int64_t(S3);
        S1 = int32_t(uint32_t(uint64_t(product >> (S4 & 63))));
        NEXT(1);
      }
#if QM4_SWITCH_DISPATCH
      case kBadJumpHandler:
#else
      L_BadJump:
#endif
        runError(c, "a jump leaves the code");
        return;
#if QM4_SWITCH_DISPATCH
      case kInvalidHandler:
#else
      L_Invalid:
#endif
        runError(c, "opcode %d cannot be executed", ip->code[0]);
        return;
#if QM4_SWITCH_DISPATCH
      default:
#else
      L_Builtin:
#endif
        if (!callBuiltin(c, ip->code)) return;
        REFRESH_ARENA();
        NEXT(kSlots[ip->code[0]]);
    }
  }
#undef REFRESH_ARENA
#undef CHECK
#undef HANDLER
#undef DISPATCH
#undef S1
#undef S2
#undef S3
#undef S4
#undef NEXT
#undef JUMP
#undef WRAP
#undef ELEMENT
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
