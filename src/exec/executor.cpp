// The execution loop: translates the internal code once per run into a
// threaded form (handler and slot offsets per instruction), runs it
// with computed goto or, in the QM4_SWITCH_DISPATCH build, with a plain
// switch over the same handlers, the core operations and the built-ins marked
// INLINE in the table of built-ins inline, every other built-in through its
// adapter.
#include <array>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "exec/builtins.h"
#include "exec/threaded.h"
#include "sound/sound.h"
#include "window/window.h"

#if defined(__EMSCRIPTEN__)
// In the browser the page and the program share one thread: every so many
// checks the host is asked whether the browser is due a turn (platform/web).
// A turn is Asyncify's: the functions from which one may come are prepared
// to be left and resumed. The loop is none of them (prepared, it tested
// Asyncify's state at every dispatch): it returns to runInTurns, keeping in
// gLeft where it was, whenever the host is to be asked, a built-in called (a
// call may wait, and a wait gives turns) or the music queued at the end
// played; runInTurns does that and enters the loop again.
extern "C" void qm4_host_turn();
constexpr int32_t kChecksPerTurnTest = 4096;
// A call of a built-in counts as this many checks: a call may take long (a
// large aFillRect), so a few calls in a row already test the clock.
constexpr int32_t kChecksPerBuiltin = 1024;
#endif

namespace qm4::exec {

namespace {

constexpr const char* kNames[kOpcodeCount] = {
#define OP(number, name, slots, effect) #name,
#include "exec/opcodes.inc"
#undef OP
};
constexpr const auto& kSlots = kOpcodeSlots;
// The table must list every opcode once, in order.
constexpr bool opcodesInOrder() {
  int expected = 0;
#define OP(number, name, slots, effect) \
  if (number != expected++) return false;
#include "exec/opcodes.inc"
#undef OP
  return expected == kOpcodeCount;
}
static_assert(opcodesInOrder());

// The opcodes with a handler of their own in the loop below: the core
// operations, which are no built-ins, and the built-ins that the table marks
// INLINE; every other opcode goes through its adapter (or is reported as not
// executable). In the computed-goto build a handler missing from this list
// is an unused label, and a listed one without handler does not compile.
#define QM4_CORE_OPS(X)                                                                    \
  X(Cpy) X(CmpSetEqu) X(CmpSetNotEqu) X(CmpSetLesThn) X(CmpSetGrtEqu) X(CmpSetLesEqu)       \
  X(CmpSetGrtThn) X(Add) X(Sub) X(Mul) X(Div) X(Mod) X(And) X(Xor) X(Shr) X(Inc) X(Neg)    \
  X(Jmp) X(CmpJmpEqu) X(CmpJmpNotEqu) X(CmpJmpLesThn) X(CmpJmpGrtEqu) X(CmpJmpLesEqu)      \
  X(CmpJmpGrtThn) X(IncJmpLesThn) X(Print) X(End) X(Prints) X(ArrayNew) X(ArrayInit)       \
  X(ArrayStore) X(ArrayLoad)

// The translation buffer: made once per thread on first use, then reused by
// every run, so a run allocates nothing. The records start half a page after
// a page boundary and the variable table on one (see kPageBytes), so the
// first records and the first slots, the ones a short program uses most,
// never share their low twelve address bits.
constexpr size_t kTranslationBytes = sizeof(Insn) * kThreadedRecords + kPageBytes;
Insn* translationBuffer() {
  struct Buffer {
    void* block = std::memset(::operator new(kTranslationBytes, std::align_val_t(kPageBytes)), 0,
                              kTranslationBytes);
    ~Buffer() { ::operator delete(block, std::align_val_t(kPageBytes)); }
    Insn* records() const {
      return reinterpret_cast<Insn*>(static_cast<char*>(block) + kPageBytes / 2);
    }
  };
  thread_local Buffer buffer;
  return buffer.records();
}

// GCC merges the identical dispatch tails of the handlers into one shared
// indirect jump, which the branch predictor cannot tell apart; these passes
// are the ones that do it.
#if defined(__GNUC__) && !defined(__clang__) && !QM4_SWITCH_DISPATCH
#define QM4_DISPATCH_LOOP __attribute__((optimize("no-gcse", "no-crossjumping", "align-labels=32")))
#else
#define QM4_DISPATCH_LOOP
#endif

#if QM4_PROFILE
// The counting build: how often each handler ran, and each handler after
// each other one, over all runs of the process; written to standard error
// when the process ends (bench/run.py --profile reads it).
struct Profile {
  uint64_t single[kHandlerCount] = {};
  uint64_t pairs[kHandlerCount][kHandlerCount] = {};
  bool reportAtExit = false;
  void report() const {
    for (int h = 0; h < kHandlerCount; ++h)
      if (single[h]) std::fprintf(stderr, "profile op %llu %s\n", (unsigned long long)single[h], handlerName(h).c_str());
    for (int h = 0; h < kHandlerCount; ++h)
      for (int g = 0; g < kHandlerCount; ++g)
        if (pairs[h][g])
          std::fprintf(stderr, "profile pair %llu %s / %s\n", (unsigned long long)pairs[h][g],
                       handlerName(h).c_str(), handlerName(g).c_str());
  }
};
Profile profile;
constexpr bool kCounting = true;  // each round of a loop counts as a dispatch
#else
constexpr bool kCounting = false;
#endif

// (The browser build leaves out both empty asms: its code is WebAssembly,
// which the browser compiles again, so they steer nothing there.)
// A record's word of two operand offsets, loaded once: the empty asm hides
// where the value came from, so the compiler cannot split the 64-bit load
// into one narrow load per operand (loads are what the hot loops run short
// of; the halves cost a register move and a shift).
inline uint64_t operandWord(const uint64_t* word) {
  uint64_t w = *word;
#if !defined(__EMSCRIPTEN__)
  asm("" : "+r"(w));
#endif
  return w;
}

// The slot at `offset` addressed through a register of its own rather than
// as base plus index: a value stored and loaded again by the next round of
// a loop (a counter, an accumulator) goes from the store to the load much
// faster in that form on the processors measured.
inline int32_t* slotAt(char* base, uint64_t offset) {
  char* p = base + offset;
#if !defined(__EMSCRIPTEN__)
  asm("" : "+r"(p));
#endif
  return reinterpret_cast<int32_t*>(p);
}

#if defined(__EMSCRIPTEN__)
// Where the loop left off in the browser, and why; ip is null when the run
// has ended.
struct LeftLoop {
  enum Why { kTurn, kBuiltin, kEndMusic } why = kTurn;
  const Insn* ip = nullptr;  // the record to go on with, or the built-in's
  int32_t printCount = 0;
  int64_t budget = 0;
  int32_t turnCountdown = 0;
};
LeftLoop gLeft;
#endif

// One run. `Budgeted` adds the instruction budget used by fuzzing and tests.
template <bool Budgeted>
QM4_DISPATCH_LOOP void runLoop(Machine& m, int32_t startClock, bool fuse) {
  Runtime& c = m.rt;  // the runtime, which the handlers name c
  const std::atomic<int>& stop = c.stop;
  int32_t printCount = 0;  // the values pr printed in this run
  int64_t budget = m.instructionBudget;
#if defined(__EMSCRIPTEN__)
  // Entered again where it left off: the code is translated already.
  const Insn* const resumeAt = gLeft.ip;
  gLeft.ip = nullptr;
  int32_t turnCountdown = gLeft.turnCountdown;
  if (resumeAt) printCount = gLeft.printCount, budget = gLeft.budget;
#define LEAVE_LOOP(reason)                                            \
  do {                                                                \
    gLeft = {LeftLoop::reason, ip, printCount, budget, turnCountdown}; \
    return;                                                           \
  } while (0)
#else
  constexpr const Insn* resumeAt = nullptr;
#endif
  Insn* const code = translationBuffer();
  char* const varBase = reinterpret_cast<char*>(m.program.var.data());

  // The arena bounds that the array checks compare against, kept in locals
  // and read again after every operation that may allocate: the words from
  // the first offset to the top.
  const char* arenaBase = c.arena.base();
  static_assert(Arena::kFirstOffset % 4 == 0);
  uint64_t arenaWords = (c.arena.top() - Arena::kFirstOffset) / 4;
#define REFRESH_ARENA() arenaWords = (c.arena.top() - Arena::kFirstOffset) / 4

// Each family that ends in a conditional jump in its four forms: forward
// and backward, its operand 4 read from the slot or kept in the record (K,
// the "literal" twin); FORM_BACK_ and FORM_Z_ below tell them apart.
#define FORMS(family, ...)      \
  family(__VA_ARGS__, )         \
  family(__VA_ARGS__, Back)     \
  family(__VA_ARGS__, K)        \
  family(__VA_ARGS__, BackK)
#if QM4_SWITCH_DISPATCH
  static constexpr auto kHandlers = [] {
    std::array<intptr_t, kHandlerCount> h{};
    for (int k = 0; k < kHandlerCount; ++k) h[k] = k;
    return h;
  }();
  if (!resumeAt) translate(m, code, kHandlers.data(), fuse);
#else
  intptr_t handlers[kHandlerCount];
  if (resumeAt) goto translated;
  for (intptr_t& h : handlers) h = reinterpret_cast<intptr_t>(&&L_Builtin);
#define X(name) handlers[Op##name] = reinterpret_cast<intptr_t>(&&L_Op##name);
  QM4_CORE_OPS(X)
#define ADAPTED(name)
#define INLINE(name) X(name)
#define QM4_BUILTIN(opcode, number, name, twin, form, fewest, most, how, native, result, \
                    function, parameters)                                       \
  how(opcode)
#include "runtime/builtins.def"
#undef QM4_BUILTIN
#undef INLINE
#undef ADAPTED
#undef X
  handlers[kInvalidHandler] = reinterpret_cast<intptr_t>(&&L_kInvalidHandler);
  handlers[kBadJumpHandler] = reinterpret_cast<intptr_t>(&&L_kBadJumpHandler);
#define X(op) handlers[k##op##Back] = reinterpret_cast<intptr_t>(&&L_k##op##Back);
  QM4_JUMP_OPS(X)
#undef X
#define X(op) handlers[k##op##Cpy] = reinterpret_cast<intptr_t>(&&L_k##op##Cpy);
  QM4_VALUE_OPS(X)
#undef X
#define X(f, fc, s, sc) \
  handlers[k##f##fc##_##s##sc] = reinterpret_cast<intptr_t>(&&L_k##f##fc##_##s##sc);
  QM4_PAIRS(X)
#undef X
#define REGISTER(h) handlers[h] = reinterpret_cast<intptr_t>(&&L_##h);
#define X(op) REGISTER(k##op##K) REGISTER(k##op##BackK)
  QM4_JMP_TO_OPS(X)
#undef X
#define JUMP_PAIR(f, fc, s, form) REGISTER(k##f##fc##_##s##form)
#define X(f, fc, s) FORMS(JUMP_PAIR, f, fc, s)
  QM4_JUMP_PAIRS(X)
#undef X
#undef JUMP_PAIR
#define JMP_TO(op, form) REGISTER(kJmpTo##op##form)
#define X(op) FORMS(JMP_TO, op)
  QM4_JMP_TO_OPS(X)
#undef X
#undef JMP_TO
#define X(f, fc, s, sc, n) REGISTER(k##f##fc##_##s##sc##_##n)
  QM4_CHAINS(X)
#undef X
#define JUMP_CHAIN(f, fc, s, n, form) REGISTER(k##f##fc##_##s##_##n##form)
#define X(f, fc, s, n) FORMS(JUMP_CHAIN, f, fc, s, n)
  QM4_JUMP_CHAINS_ON_1(X)
#undef X
#define X(f, fc, s, n) JUMP_CHAIN(f, fc, s, n, ) JUMP_CHAIN(f, fc, s, n, Back)
  QM4_JUMP_CHAINS_ON_2(X)
#undef X
#undef JUMP_CHAIN
#define COMPARE_JUMP(s, j, form) REGISTER(k##s##_##j##_1##form)
#define X(s, j) FORMS(COMPARE_JUMP, s, j)
  QM4_TESTS(X)
#undef X
#undef COMPARE_JUMP
#define TEST_CHAIN(f, fc, s, j, n, form) REGISTER(k##f##fc##_##s##_##j##_##n##form)
#define X(f, fc, s, j, n) FORMS(TEST_CHAIN, f, fc, s, j, n)
  QM4_TEST_CHAINS(X)
#undef X
#undef TEST_CHAIN
#define REGISTER_ID(h) REGISTER(h)
#define X(f1, a1, f2, a2) REGISTER_ID(QM4_SEQUENCE_ID(f1, a1, f2, a2))
  QM4_SEQUENCES(X, X)
#undef X
#undef REGISTER_ID
#undef REGISTER
  translate(m, code, handlers, fuse);
translated:
#endif
  const Insn* ip = resumeAt ? resumeAt : code;
  // The looping sequences (below) take a backward jump onto their own first
  // record self_ without a dispatch; every other handler has neither, and
  // these stand in for them there.
  constexpr bool kLoops_ = false;
  const Insn* const self_ = nullptr;
// A loop's body starts on a 64-byte boundary: on the processors measured
// the same loop ran up to a fifth slower from a boundary's other half.
#if defined(__x86_64__)
#define LOOP_ALIGN() asm volatile(".p2align 6")
#else
#define LOOP_ALIGN()
#endif
#define AGAIN()                     \
  if (kLoops_ && ip == self_) goto again_
  if (false) {
  again_:
    return;
  }

// Ends the run at a fault that runError has reported in record I, keeping
// where it was so the fault can be told with its source line.
#define FAULT_AT(I)                                         \
  do {                                                      \
    m.faultWord = int32_t((I)->code - m.program.ic.data()); \
    return;                                                 \
  } while (0)
#if defined(__EMSCRIPTEN__)
// Every check ends with ip at the instruction to go on with, so the turn,
// one place for all checks, goes on from there. The stop flag is set by the
// page, which runs only in a turn, and runInTurns tests it after each: the
// check has no need to.
#define HOST_TURN() \
  if (--turnCountdown < 0) goto host_turn;
#define STOPPED() false
#else
#define HOST_TURN()
#define STOPPED() stop.load(std::memory_order_relaxed)
#endif
// The stop flag (and the budget), tested on taken backward jumps and before
// the calls of built-ins: a run without either ends within the ic's 2,000
// instructions, and every loop takes a backward jump once per iteration.
#define CHECK()                                                  \
  HOST_TURN();                                                   \
  if (STOPPED()) return;                                         \
  if constexpr (Budgeted) {                                      \
    if (--budget < 0) {                                          \
      runError(c, "the instruction budget is used up");          \
      FAULT_AT(ip);                                              \
    }                                                            \
  }
#if QM4_SWITCH_DISPATCH
#define HANDLER(name) case name:
#define DISPATCH() continue
#else
#define HANDLER(name) L_##name:
#define DISPATCH() goto* reinterpret_cast<const void*>(ip->handler)
#endif
#define NEXT(slots)   \
  ip += (slots);      \
  DISPATCH()
#define WRAP(expr) int32_t(uint32_t(expr))
// The operands of record I as values. Operand 1, the result of a value
// operation and the slot of Inc, is addressed through a pointer of its own;
// the others as the table's base plus offset, which saves the addition
// (measured both ways on every benchmark program: the other mixes were
// slower).
#define SLOT_(offset) (*reinterpret_cast<int32_t*>(varBase + (offset)))
#define PSLOT_(offset) (*slotAt(varBase, (offset)))
#define A_(I) PSLOT_(uint32_t(operandWord(&(I)->ab)))
#define B_(I) SLOT_(operandWord(&(I)->ab) >> 32)
#define C_(I) SLOT_(uint32_t(operandWord(&(I)->cd)))
#define D_(I) SLOT_(operandWord(&(I)->cd) >> 32)
// Operand 4 of a conditional jump whose bound the translation keeps in the
// record as a value, since nothing in the code writes its slot.
#define DK_(I) int32_t(operandWord(&(I)->cd) >> 32)
// The element V[o1][INDEX(I)] of record I or a fault: the reference must
// reach an array in the arena and the index must lie below its stored length,
// as Arena::element checks it. One compare covers the reference and the end
// of the element: the reference's word offset from the first offset, rotated
// so that a reference off a 4-byte boundary (a string reference plus one)
// or below the first offset becomes at least 2^30, beyond every arena; a
// second compare covers the stored length.
#define ELEMENT(pointer, type, I, INDEX)                                                 \
  uint32_t ref_ = uint32_t(A_(I)), index_ = uint32_t(INDEX(I));                          \
  if (uint64_t(std::rotr(ref_ - Arena::kFirstOffset, 2)) + index_ + 1 > arenaWords ||    \
      index_ >= *reinterpret_cast<const uint32_t*>(arenaBase + ref_ - 4)) {              \
    runError(c, "index %d is outside the array", int32_t(index_));                       \
    FAULT_AT(I);                                                                         \
  }                                                                                      \
  type* pointer = reinterpret_cast<type*>(const_cast<char*>(arenaBase) + ref_) + index_
#define DIVISOR_CHECK(I, X, Y)      \
  if (Y(I) == 0) {                  \
    runError(c, "division by zero"); \
    FAULT_AT(I);                     \
  }

// The straight-line operations as three parts each: a check that may end
// the run (PRE_), the value (VAL_) and the slot that receives it (DEST_).
// The first two read the values of the operation through X and Y, which are
// the record's own slots (X1_, X2_) unless a chained handler passes a value
// it holds (R_).
#define R_(I) r1_
#define PRE_NONE(I, X, Y)
#define X1_Cpy B_
#define X2_Cpy B_
#define PRE_Cpy PRE_NONE
#define VAL_Cpy(I, X, Y) X(I)
#define DEST_Cpy(I) A_(I)
#define PRE_CmpSetEqu PRE_NONE
#define VAL_CmpSetEqu(I, X, Y) (X(I) == Y(I))
#define PRE_CmpSetNotEqu PRE_NONE
#define VAL_CmpSetNotEqu(I, X, Y) (X(I) != Y(I))
#define PRE_CmpSetLesThn PRE_NONE
#define VAL_CmpSetLesThn(I, X, Y) (X(I) < Y(I))
#define PRE_CmpSetGrtEqu PRE_NONE
#define VAL_CmpSetGrtEqu(I, X, Y) (X(I) >= Y(I))
#define PRE_CmpSetLesEqu PRE_NONE
#define VAL_CmpSetLesEqu(I, X, Y) (X(I) <= Y(I))
#define PRE_CmpSetGrtThn PRE_NONE
#define VAL_CmpSetGrtThn(I, X, Y) (X(I) > Y(I))
#define PRE_Add PRE_NONE
#define VAL_Add(I, X, Y) WRAP(uint32_t(X(I)) + uint32_t(Y(I)))
#define PRE_Sub PRE_NONE
#define VAL_Sub(I, X, Y) WRAP(uint32_t(X(I)) - uint32_t(Y(I)))
#define PRE_Mul PRE_NONE
#define VAL_Mul(I, X, Y) WRAP(uint32_t(X(I)) * uint32_t(Y(I)))
#define PRE_Div DIVISOR_CHECK
// The most negative value divided by -1 stays itself.
#define VAL_Div(I, X, Y) (Y(I) == -1 ? WRAP(0u - uint32_t(X(I))) : X(I) / Y(I))
#define PRE_Mod DIVISOR_CHECK
#define VAL_Mod(I, X, Y) (Y(I) == -1 ? 0 : X(I) % Y(I))
#define PRE_And PRE_NONE
#define VAL_And(I, X, Y) (X(I) & Y(I))
#define PRE_Xor PRE_NONE
#define VAL_Xor(I, X, Y) (X(I) ^ Y(I))
#define PRE_Shr PRE_NONE
#define VAL_Shr(I, X, Y) (X(I) >> (Y(I) & 31))
#define X1_Inc A_
#define X2_Inc A_
#define PRE_Inc PRE_NONE
#define VAL_Inc(I, X, Y) WRAP(uint32_t(X(I)) + 1u)
#define PRE_Neg PRE_NONE
#define VAL_Neg(I, X, Y) WRAP(0u - uint32_t(X(I)))
#define X2_ArrayLoad B_
#define PRE_ArrayLoad(I, X, Y) ELEMENT(element_, const int32_t, I, X);
#define VAL_ArrayLoad(I, X, Y) (*element_)
#define DEST_ArrayLoad(I) C_(I)
#define PRE_ArrayStore(I, X, Y) ELEMENT(element_, int32_t, I, X);
#define VAL_ArrayStore(I, X, Y) Y(I)
#define DEST_ArrayStore(I) (*element_)
#define PRE_Rnd PRE_NONE
#define VAL_Rnd(I, X, Y) int32_t(nextRandom(c, uint32_t(X(I))))
#define PRE_Mul64Shr PRE_NONE
#define VAL_Mul64Shr(I, X, Y) mul64Shr(X(I), Y(I), D_(I))
// Every other value operation reads operands 2 and 3 and writes operand 1.
#define X1_CmpSetEqu B_
#define X1_CmpSetNotEqu B_
#define X1_CmpSetLesThn B_
#define X1_CmpSetGrtEqu B_
#define X1_CmpSetLesEqu B_
#define X1_CmpSetGrtThn B_
#define X1_Add B_
#define X1_Sub B_
#define X1_Mul B_
#define X1_Div B_
#define X1_Mod B_
#define X1_And B_
#define X1_Xor B_
#define X1_Shr B_
#define X1_Neg B_
#define X1_ArrayLoad B_
#define X1_ArrayStore B_
#define X1_Rnd B_
#define X1_Mul64Shr B_
#define X2_CmpSetEqu C_
#define X2_CmpSetNotEqu C_
#define X2_CmpSetLesThn C_
#define X2_CmpSetGrtEqu C_
#define X2_CmpSetLesEqu C_
#define X2_CmpSetGrtThn C_
#define X2_Add C_
#define X2_Sub C_
#define X2_Mul C_
#define X2_Div C_
#define X2_Mod C_
#define X2_And C_
#define X2_Xor C_
#define X2_Shr C_
#define X2_Neg C_
#define X2_ArrayStore C_
#define X2_Rnd C_
#define X2_Mul64Shr C_
#define DEST_CmpSetEqu(I) A_(I)
#define DEST_CmpSetNotEqu(I) A_(I)
#define DEST_CmpSetLesThn(I) A_(I)
#define DEST_CmpSetGrtEqu(I) A_(I)
#define DEST_CmpSetLesEqu(I) A_(I)
#define DEST_CmpSetGrtThn(I) A_(I)
#define DEST_Add(I) A_(I)
#define DEST_Sub(I) A_(I)
#define DEST_Mul(I) A_(I)
#define DEST_Div(I) A_(I)
#define DEST_Mod(I) A_(I)
#define DEST_And(I) A_(I)
#define DEST_Xor(I) A_(I)
#define DEST_Shr(I) A_(I)
#define DEST_Inc(I) A_(I)
#define DEST_Neg(I) A_(I)
#define DEST_Rnd(I) A_(I)
#define DEST_Mul64Shr(I) A_(I)
// One step of record I, alone (copy empty) or with the copy of its result
// that the next record makes (copy Cpy), reading its values through X, Y.
#define STEP_WITH(op, I, X, Y)    \
  {                               \
    PRE_##op(I, X, Y)             \
    DEST_##op(I) = VAL_##op(I, X, Y); \
  }
#define STEPCpy_WITH(op, I, X, Y) \
  {                               \
    PRE_##op(I, X, Y)             \
    int32_t r_ = VAL_##op(I, X, Y); \
    DEST_##op(I) = r_;            \
    A_((I) + 1) = r_;             \
  }
#define STEP(op, I) STEP_WITH(op, I, X1_##op, X2_##op)
#define STEPCpy(op, I) STEPCpy_WITH(op, I, X1_##op, X2_##op)
#define LENGTH(copy) (sizeof(#copy) > 1 ? 2 : 1)
// The first step of a chained pair, keeping its result in r1_ for the second.
#define FIRST(op, copy, I)                                  \
  int32_t r1_;                                              \
  {                                                         \
    PRE_##op(I, X1_##op, X2_##op)                           \
    r1_ = VAL_##op(I, X1_##op, X2_##op);                    \
    DEST_##op(I) = r1_;                                     \
    COPY_##copy(I)                                          \
  }
#define COPY_(I)
#define COPY_Cpy(I) A_((I) + 1) = r1_;
// The values a chained second step reads: the first step's result as its
// first value (1) or its second (2).
#define CHAIN_X_1(op) R_
#define CHAIN_Y_1(op) X2_##op
#define CHAIN_X_2(op) X1_##op
#define CHAIN_Y_2(op) R_

// The jumps: the condition of record I, and the jump taken when it holds,
// with the stop flag tested for a backward one. A conditional jump compares
// operands 3 and 4.
#define X1_Jmp C_
#define X2_Jmp D_
#define COND_Jmp(I, X, Y) true
#define COND_CmpJmpEqu(I, X, Y) (X(I) == Y(I))
#define COND_CmpJmpNotEqu(I, X, Y) (X(I) != Y(I))
#define COND_CmpJmpLesThn(I, X, Y) (X(I) < Y(I))
#define COND_CmpJmpGrtEqu(I, X, Y) (X(I) >= Y(I))
#define COND_CmpJmpLesEqu(I, X, Y) (X(I) <= Y(I))
#define COND_CmpJmpGrtThn(I, X, Y) (X(I) > Y(I))
// The counter is stored before the bound is read: the two may be one slot.
#define COND_IncJmpLesThn(I, X, Y) ((C_(I) = WRAP(uint32_t(X(I)) + 1u)), C_(I) < Y(I))
#define X1_CmpJmpEqu C_
#define X1_CmpJmpNotEqu C_
#define X1_CmpJmpLesThn C_
#define X1_CmpJmpGrtEqu C_
#define X1_CmpJmpLesEqu C_
#define X1_CmpJmpGrtThn C_
#define X1_IncJmpLesThn C_
#define X2_CmpJmpEqu D_
#define X2_CmpJmpNotEqu D_
#define X2_CmpJmpLesThn D_
#define X2_CmpJmpGrtEqu D_
#define X2_CmpJmpLesEqu D_
#define X2_CmpJmpGrtThn D_
#define X2_IncJmpLesThn D_
#define JSTEP_WITH(op, I, back, X, Y) \
  if (COND_##op(I, X, Y)) {           \
    ip = (I)->to;                     \
    if (back) {                       \
      CHECK();                        \
      AGAIN();                        \
    }                                 \
    DISPATCH();                       \
  }
#define JSTEP(op, I, back) JSTEP_WITH(op, I, back, X1_##op, X2_##op)
// A comparison of record I into its slot, then the jump of record I + 1 on
// that result (its operand 3) against its operand 4, read after the store.
#define T_(I) t_
#define TSTEP_WITH(set, jump, I, back, X, Y, Z) \
  {                                             \
    int32_t t_ = VAL_##set(I, X, Y);            \
    DEST_##set(I) = t_;                         \
    JSTEP_WITH(jump, (I) + 1, back, T_, Z)      \
  }

// Each family's body on its first record I, without the dispatch at its
// end: the families' handlers and the sequences' halves. A jump's form
// ( , Back, K, BackK) gives its direction and where its operand 4 is read.
#define FORM_BACK_ 0
#define FORM_BACK_Back 1
#define FORM_BACK_K 0
#define FORM_BACK_BackK 1
#define FORM_Z_ D_
#define FORM_Z_Back D_
#define FORM_Z_K DK_
#define FORM_Z_BackK DK_
// A chain on the jump's second value reads no operand 4.
#define CHAIN_Z_1(form) FORM_Z_##form
#define CHAIN_Z_2(form) R_
#define BODY_OP(I, op) STEP(op, I)
#define BODY_OPCPY(I, op) STEPCpy(op, I)
#define BODY_PAIR(I, f, fc, s, sc) STEP##fc(f, I) STEP##sc(s, (I) + LENGTH(fc))
#define BODY_CHAIN(I, f, fc, s, sc, n)                                            \
  {                                                                               \
    FIRST(f, fc, I)                                                               \
    STEP##sc##_WITH(s, (I) + LENGTH(fc), CHAIN_X_##n(s), CHAIN_Y_##n(s))          \
  }
#define BODY_JUMP_OP(I, op, form) JSTEP_WITH(op, I, FORM_BACK_##form, X1_##op, FORM_Z_##form)
#define BODY_JUMP_PAIR(I, f, fc, s, form) \
  STEP##fc(f, I) JSTEP_WITH(s, (I) + LENGTH(fc), FORM_BACK_##form, X1_##s, FORM_Z_##form)
#define BODY_JUMP_CHAIN(I, f, fc, s, n, form)                                              \
  {                                                                                        \
    FIRST(f, fc, I)                                                                        \
    JSTEP_WITH(s, (I) + LENGTH(fc), FORM_BACK_##form, CHAIN_X_##n(s), CHAIN_Z_##n(form))   \
  }
// A step, then the test of a comparison on its result.
#define BODY_TEST_CHAIN(I, f, fc, s, j, n, form)                                                           \
  {                                                                                                        \
    FIRST(f, fc, I)                                                                                        \
    TSTEP_WITH(s, j, (I) + LENGTH(fc), FORM_BACK_##form, CHAIN_X_##n(s), CHAIN_Y_##n(s), FORM_Z_##form)   \
  }
#define BODY_JMP_TO(I, op, form)                                               \
  {                                                                            \
    const Insn* to_ = (I)->to;                                                 \
    JSTEP_WITH(op, to_, FORM_BACK_##form, X1_##op, FORM_Z_##form)              \
    ip = to_ + 1;                                                              \
    if (FORM_BACK_##form) {                                                    \
      CHECK();                                                                 \
      AGAIN();                                                                 \
    }                                                                          \
    DISPATCH();                                                                \
  }

#if QM4_SWITCH_DISPATCH
  for (;;) {
#if QM4_PROFILE
    static int previous = kInvalidHandler;
    ++profile.single[ip->handler];
    ++profile.pairs[previous][ip->handler];
    previous = int(ip->handler);
#endif
    switch (ip->handler) {
#else
  DISPATCH();
  {
    {
#endif
#define X(op) HANDLER(Op##op) STEP(op, ip) NEXT(1);
      X(Cpy) X(Inc) QM4_VALUE_OPS(X) X(ArrayStore)
#undef X
#define X(op) HANDLER(k##op##Cpy) STEPCpy(op, ip) NEXT(2);
      QM4_VALUE_OPS(X)
#undef X
#define X(op)                                  \
      HANDLER(Op##op) JSTEP(op, ip, 0) NEXT(1); \
      HANDLER(k##op##Back) JSTEP(op, ip, 1) NEXT(1);
      QM4_JUMP_OPS(X)
#undef X
      // The conditional jumps' literal twins.
#define X(op)                                                                 \
      HANDLER(k##op##K) BODY_JUMP_OP(ip, op, K) NEXT(1);                     \
      HANDLER(k##op##BackK) BODY_JUMP_OP(ip, op, BackK) NEXT(1);
      QM4_JMP_TO_OPS(X)
#undef X
#define X(f, fc, s, sc) \
      HANDLER(k##f##fc##_##s##sc) BODY_PAIR(ip, f, fc, s, sc) NEXT(LENGTH(fc) + LENGTH(sc));
      QM4_PAIRS(X)
#undef X
#define JUMP_PAIR(f, fc, s, form) \
      HANDLER(k##f##fc##_##s##form) BODY_JUMP_PAIR(ip, f, fc, s, form) NEXT(LENGTH(fc) + 1);
#define X(f, fc, s) FORMS(JUMP_PAIR, f, fc, s)
      QM4_JUMP_PAIRS(X)
#undef X
      // A jump onto a conditional jump: the second one's test at once.
#define JMP_TO(op, form) HANDLER(kJmpTo##op##form) BODY_JMP_TO(ip, op, form)
#define X(op) FORMS(JMP_TO, op)
      QM4_JMP_TO_OPS(X)
#undef X
#define X(f, fc, s, sc, n) \
      HANDLER(k##f##fc##_##s##sc##_##n) BODY_CHAIN(ip, f, fc, s, sc, n) NEXT(LENGTH(fc) + LENGTH(sc));
      QM4_CHAINS(X)
#undef X
#define JUMP_CHAIN(f, fc, s, n, form) \
      HANDLER(k##f##fc##_##s##_##n##form) BODY_JUMP_CHAIN(ip, f, fc, s, n, form) NEXT(LENGTH(fc) + 1);
#define X(f, fc, s, n) FORMS(JUMP_CHAIN, f, fc, s, n)
      QM4_JUMP_CHAINS_ON_1(X)
#undef X
// A chain on the jump's second value reads no operand 4: no literal twin.
#define X(f, fc, s, n) JUMP_CHAIN(f, fc, s, n, ) JUMP_CHAIN(f, fc, s, n, Back)
      QM4_JUMP_CHAINS_ON_2(X)
#undef X
#define COMPARE_JUMP(s, j, form) \
      HANDLER(k##s##_##j##_1##form) TSTEP_WITH(s, j, ip, FORM_BACK_##form, X1_##s, X2_##s, FORM_Z_##form) NEXT(2);
#define X(s, j) FORMS(COMPARE_JUMP, s, j)
      QM4_TESTS(X)
#undef X
#define TEST_CHAIN(f, fc, s, j, n, form) \
      HANDLER(k##f##fc##_##s##_##j##_##n##form) BODY_TEST_CHAIN(ip, f, fc, s, j, n, form) NEXT(LENGTH(fc) + 2);
#define X(f, fc, s, j, n) FORMS(TEST_CHAIN, f, fc, s, j, n)
      QM4_TEST_CHAINS(X)
#undef X
#define APPLY(macro, arguments) macro arguments
#define BODY(family, arguments, I) APPLY(BODY_##family, (I, QM4_UNPACK arguments))
// A sequence as a half: its own two halves (with a macro of its own, since
// APPLY is in use while it expands).
#define APPLY_INNER(macro, arguments) macro arguments
#define BODY_SEQ(I, f1, a1, f2, a2)                  \
  APPLY_INNER(BODY_##f1, (I, QM4_UNPACK a1))         \
  APPLY_INNER(BODY_##f2, ((I) + QM4_LENGTH_##f1 a1, QM4_UNPACK a2))
#define APPLY_INNER2(macro, arguments) macro arguments
#define BODY_SEQ2(I, f1, a1, f2, a2)                  \
  APPLY_INNER2(BODY_##f1, (I, QM4_UNPACK a1))         \
  APPLY_INNER2(BODY_##f2, ((I) + QM4_LENGTH_##f1 a1, QM4_UNPACK a2))
#define HANDLER_ID(h) HANDLER(h)
#define X(f1, a1, f2, a2)                                                      \
      HANDLER_ID(QM4_SEQUENCE_ID(f1, a1, f2, a2)) {                            \
        BODY(f1, a1, ip)                                                       \
        BODY(f2, a2, ip + QM4_FAMILY_LENGTH(f1, a1))                           \
        NEXT(QM4_FAMILY_LENGTH(f1, a1) + QM4_FAMILY_LENGTH(f2, a2));           \
      }
// A sequence that ends a loop runs its body on self_, its first record,
// and a backward jump back onto that record runs it again at once (AGAIN).
#define L(f1, a1, f2, a2)                                                      \
      HANDLER_ID(QM4_SEQUENCE_ID(f1, a1, f2, a2)) {                            \
        __label__ again_;                                                      \
        const Insn* const self_ = ip;                                          \
        constexpr bool kLoops_ = !kCounting;                                   \
      again_:                                                                  \
        LOOP_ALIGN();                                                          \
        BODY(f1, a1, self_)                                                    \
        BODY(f2, a2, self_ + QM4_FAMILY_LENGTH(f1, a1))                        \
        ip = self_;                                                            \
        NEXT(QM4_FAMILY_LENGTH(f1, a1) + QM4_FAMILY_LENGTH(f2, a2));           \
      }
      QM4_SEQUENCES(X, L)
#undef L
#undef X
      HANDLER(OpPrint) std::printf("%d\n", A_(ip)); NEXT(1);
      HANDLER(OpTime) printElapsed(startClock); NEXT(1);
      HANDLER(OpEnd)
      HANDLER(OpEndStmt)
#if defined(__EMSCRIPTEN__)
        if (c.musicQueued) LEAVE_LOOP(kEndMusic);  // playing it waits
#else
        if (c.musicQueued) sound::playQueued(c);
#endif
        return;
      HANDLER(OpPrints) {
        const char* text = stringArgument(c, A_(ip), "prints");
        if (!text) FAULT_AT(ip);
        std::puts(text);
        NEXT(1);
      }
      HANDLER(OpArrayNew) {
        int32_t length = B_(ip);
        if (length < 0) {
          runError(c, "array length %d is negative", length);
          FAULT_AT(ip);
        }
        uint32_t ref = c.arena.allocateArray(length);
        if (!ref) {
          runError(c, "an array of %d elements does not fit in memory", length);
          FAULT_AT(ip);
        }
        REFRESH_ARENA();
        A_(ip) = int32_t(ref);
        NEXT(1);
      }
      HANDLER(OpArrayInit) {
        // An initialiser longer than its array fills the array and stops.
        int64_t length = c.arena.arrayLength(uint32_t(A_(ip)));
        if (length < 0) {
          runError(c, "%d is not an array", A_(ip));
          FAULT_AT(ip);
        }
        int32_t* to = c.arena.at<int32_t>(uint32_t(A_(ip)));
        const int32_t* from = c.arena.at<int32_t>(uint32_t(ip->code[2]));
        for (int64_t k = 0; k < ip->code[3] && k < length; ++k) to[k] = from[k];
        NEXT(1);
      }
      HANDLER(OpPr)
        // The print limit: the first L values are written, the next one ends the run.
        if (printLimitReached(c.printLimit, printCount)) {
          printLimitLine(c.printLimit);
          ++m.printLimitEnds;
          return;
        }
        std::printf("%d ", B_(ip));
        NEXT(1);
      HANDLER(OpUpdateMinMax) updateMinMax(B_(ip), C_(ip), D_(ip)); NEXT(1);
      HANDLER(OpSwapTmp) swapThrough(B_(ip), C_(ip), D_(ip)); NEXT(1);
      HANDLER(kBadJumpHandler)
        runError(c, "a jump leaves the code");
        FAULT_AT(ip);
      HANDLER(kInvalidHandler)
        runError(c, "opcode %d cannot be executed", ip->code[0]);
        FAULT_AT(ip);
#if QM4_SWITCH_DISPATCH
      default:
#else
      L_Builtin:
#endif
        // Before the call as before any instruction, and after it: a wait, a
        // read or a padding cut short by Ctrl+C ends the run there.
        CHECK();
        {
          const BuiltinEntry& b = builtinEntry(ip->code[0]);
          if (!b.run) {
            runError(c, "opcode %d cannot be executed", ip->code[0]);
            FAULT_AT(ip);
          }
#if defined(__EMSCRIPTEN__)
          LEAVE_LOOP(kBuiltin);  // the call is runInTurns's
#else
          if (!b.run(m, ip->code)) FAULT_AT(ip);
#endif
        }
        if (stop.load(std::memory_order_relaxed)) return;
        REFRESH_ARENA();
        NEXT(kSlots[ip->code[0]]);
#if defined(__EMSCRIPTEN__)
      host_turn:
        turnCountdown = kChecksPerTurnTest;
        LEAVE_LOOP(kTurn);
#undef LEAVE_LOOP
#endif
    }
  }
}

#if defined(__EMSCRIPTEN__)
// The loop in the browser, entered again each time it has left off (see
// LeftLoop). It is called through a pointer, which keeps it a function of
// its own: inlined here, it would be prepared for Asyncify with this one.
template <bool Budgeted>
void runInTurns(Machine& m, int32_t startClock, bool fuse) {
  const std::atomic<int>& stop = m.rt.stop;
  static void (*volatile loop)(Machine&, int32_t, bool);
  loop = runLoop<Budgeted>;
  gLeft = LeftLoop{};
  for (;;) {
    loop(m, startClock, fuse);
    const Insn* ip = gLeft.ip;
    if (!ip) return;
    if (gLeft.why == LeftLoop::kTurn) {
      qm4_host_turn();
    } else if (gLeft.why == LeftLoop::kBuiltin) {
      // As in the loop: a wait, a read or a padding cut short by Ctrl+C ends
      // the run after the call.
      if (!builtinEntry(ip->code[0]).run(m, ip->code)) {
        m.faultWord = int32_t(ip->code - m.program.ic.data());
        break;
      }
      gLeft.turnCountdown -= kChecksPerBuiltin;
      gLeft.ip = ip + kSlots[ip->code[0]];
    } else {
      sound::playQueued(m.rt);
      break;
    }
    if (stop.load(std::memory_order_relaxed)) break;
  }
  gLeft.ip = nullptr;
}
#endif

}  // namespace

const char* opcodeName(int32_t opcode) {
  return opcode >= 0 && opcode < kOpcodeCount ? kNames[opcode] : "?";
}
int opcodeSlots(int32_t opcode) { return opcode >= 0 && opcode < kOpcodeCount ? kSlots[opcode] : 1; }

void run(Machine& m, int32_t startClock) { runThreaded(m, startClock, true); }

void runThreaded(Machine& m, int32_t startClock, bool fuse) {
  Runtime& c = m.rt;
#if QM4_PROFILE
  if (!profile.reportAtExit) {
    profile.reportAtExit = true;
    c.exitHooks.push_back([](Runtime&) { profile.report(); });
  }
#endif
  c.stop.store(0, std::memory_order_relaxed);
  c.musicQueued = false;
  c.faulted = false;
  m.faultWord = -1;
  c.startClock = startClock;
#if defined(__EMSCRIPTEN__)
  if (m.instructionBudget > 0) runInTurns<true>(m, startClock, fuse);
  else runInTurns<false>(m, startClock, fuse);
#else
  if (m.instructionBudget > 0) runLoop<true>(m, startClock, fuse);
  else runLoop<false>(m, startClock, fuse);
#endif
  std::fflush(stdout);
}

const char* stringArgument(Runtime& rt, int32_t ref, const char* builtinName) {
  if (ref == 0) return "(null)";
  const char* text = rt.arena.string(uint32_t(ref));
  if (!text) runError(rt, "%s: %d is not a string", builtinName, ref);
  return text;
}

void runCompiled(Machine& m, int32_t startClock) {
  if (m.casm == 0) run(m, startClock);
  else list(m, startClock);
  window::flushCurrent(m.rt);
}

}  // namespace qm4::exec
