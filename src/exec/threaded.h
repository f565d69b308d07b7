// The threaded form of the internal code that the execution loop runs: one
// record per ic slot with its handler and its slots' offsets, the handler
// numbers beyond the opcodes (backward jumps, copy fusion, superinstructions)
// and the translation that chooses them.
//
// Design note. Every slot of the ic keeps a record of its own, translated as
// the plain instruction, so a jump to any slot start behaves as the ic would.
// A fusion only changes the handler of the first record of a pair or triple:
// that handler performs all of its instructions, reading the operands of the
// following records, and then continues after them. A fusion is chosen only
// where no jump lands on a later member and no label marks one, and its
// handler stores every slot that the separate instructions would store.
// A conditional jump whose operand 4 no instruction of the code writes keeps
// that operand's value in its record instead of the slot's offset, and every
// handler that reads it (the jump's own, the fusions ending in it, a jump
// onto it) takes its "literal" twin, which saves the load of the value.
// Last, a sequence joins two chosen handlers that follow each other into one
// where no path enters the second, which saves a dispatch on a loop's path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exec/exec.h"

namespace qm4::exec {

// The jumps. Each has a second handler for a jump backward (to its own slot
// or an earlier one): only that one tests the stop flag when taken, so every
// loop still ends within one iteration after Ctrl+C.
#define QM4_JUMP_OPS(X)                                                                   \
  X(Jmp) X(CmpJmpEqu) X(CmpJmpNotEqu) X(CmpJmpLesThn) X(CmpJmpGrtEqu) X(CmpJmpLesEqu)     \
  X(CmpJmpGrtThn) X(IncJmpLesThn)

// The operations that write one result slot from other slots. Followed by
// "Cpy v, result" they run as one handler that writes the result and v.
#define QM4_VALUE_OPS(X)                                                                  \
  X(CmpSetEqu) X(CmpSetNotEqu) X(CmpSetLesThn) X(CmpSetGrtEqu) X(CmpSetLesEqu)            \
  X(CmpSetGrtThn) X(Add) X(Sub) X(Mul) X(Div) X(Mod) X(And) X(Xor) X(Shr) X(Neg)          \
  X(ArrayLoad) X(Rnd) X(Mul64Shr)

// Superinstructions: two straight-line steps in one handler, chosen from the
// pairs the benchmark programs execute most (bench/run.py --profile). A step
// is a core operation, X(op, ), or a value operation followed by the copy of
// its result, X(op, Cpy); an entry names its first and its second step.
#define QM4_PAIRS(X)                                                                      \
  X(Shr, , Xor, ) X(Mul, , Xor, ) X(Xor, , Add, Cpy) X(Add, , ArrayStore, )                 \
  X(Mul, , Shr, Cpy) X(Mul, , Shr, ) X(Sub, , Add, Cpy) X(Shr, , Inc, ) X(Mul, , Add, Cpy)  \
  X(Add, , Mul64Shr, ) X(Add, , ArrayLoad, ) X(ArrayLoad, , CmpSetEqu, )                    \
  X(ArrayLoad, Cpy, ArrayLoad, Cpy) X(ArrayLoad, , Add, ) X(Add, , CmpSetGrtThn, )          \
  X(Add, , ArrayLoad, Cpy)

// Superinstructions of a step and a conditional jump; each has a backward form.
#define QM4_JUMP_PAIRS(X)                                                                 \
  X(Inc, , CmpJmpLesThn) X(Add, , IncJmpLesThn) X(Add, , CmpJmpLesThn)                    \
  X(Sub, , CmpJmpGrtEqu) X(ArrayLoad, Cpy, CmpJmpLesEqu) X(ArrayStore, , IncJmpLesThn)    \
  X(And, , CmpJmpNotEqu) X(Xor, Cpy, IncJmpLesThn)

// Pairs whose second step reads the first step's result, named with the
// value it takes from it: @1 its first value (operand 2 of a value operation,
// its index of an element access, operand 3 of a jump, the slot of Inc), @2
// its second (operand 3, the stored value, operand 4). The handler passes the
// result on in a register instead of loading it back from the slot it has
// just stored; the pair applies as before and the record's slots tell which
// form it takes. X(first, firstCopy, second, secondCopy, value).
#define QM4_CHAINS(X)                                                                     \
  X(Shr, , Xor, , 1) X(Shr, , Xor, , 2) X(Mul, , Xor, , 1) X(Mul, , Xor, , 2)               \
  X(Xor, , Add, Cpy, 1) X(Xor, , Add, Cpy, 2) X(Add, , ArrayStore, , 1)                     \
  X(Add, , ArrayStore, , 2) X(Mul, , Shr, Cpy, 1) X(Mul, , Shr, Cpy, 2) X(Mul, , Shr, , 1)  \
  X(Mul, , Shr, , 2) X(Sub, , Add, Cpy, 1) X(Sub, , Add, Cpy, 2) X(Shr, , Inc, , 1)         \
  X(Mul, , Add, Cpy, 1) X(Mul, , Add, Cpy, 2) X(Add, , Mul64Shr, , 1)                       \
  X(Add, , Mul64Shr, , 2) X(Add, , ArrayLoad, , 1) X(ArrayLoad, , CmpSetEqu, , 1)           \
  X(ArrayLoad, , CmpSetEqu, , 2) X(ArrayLoad, Cpy, ArrayLoad, Cpy, 1)                       \
  X(ArrayLoad, , Add, , 1) X(ArrayLoad, , Add, , 2) X(Add, , CmpSetGrtThn, , 1)             \
  X(Add, , CmpSetGrtThn, , 2) X(Add, , ArrayLoad, Cpy, 1)

// The same for the pairs that end in a conditional jump; each has a backward
// form. X(first, firstCopy, second, value).
#define QM4_JUMP_CHAINS(X) QM4_JUMP_CHAINS_ON_1(X) QM4_JUMP_CHAINS_ON_2(X)
#define QM4_JUMP_CHAINS_ON_1(X)                                                           \
  X(Inc, , CmpJmpLesThn, 1) X(Add, , CmpJmpLesThn, 1) X(Sub, , CmpJmpGrtEqu, 1)             \
  X(ArrayLoad, Cpy, CmpJmpLesEqu, 1) X(And, , CmpJmpNotEqu, 1)
#define QM4_JUMP_CHAINS_ON_2(X)                                                           \
  X(Inc, , CmpJmpLesThn, 2) X(Add, , CmpJmpLesThn, 2) X(Sub, , CmpJmpGrtEqu, 2)             \
  X(ArrayLoad, Cpy, CmpJmpLesEqu, 2)

// A comparison into a slot followed by a conditional jump on that slot: the
// form of an `if` or a loop whose condition compares an expression that is
// no plain operand (`if (a[i] == c)`, `if (x + y > k) break;`). One handler
// does both, as the chained pair whose jump takes the comparison's result as
// its first value; each has a backward form. X(comparison, jump).
#define QM4_TESTS(X)                                                                      \
  X(CmpSetEqu, CmpJmpEqu) X(CmpSetEqu, CmpJmpNotEqu) X(CmpSetNotEqu, CmpJmpEqu)           \
  X(CmpSetNotEqu, CmpJmpNotEqu) X(CmpSetLesThn, CmpJmpEqu) X(CmpSetLesThn, CmpJmpNotEqu)  \
  X(CmpSetGrtEqu, CmpJmpEqu) X(CmpSetGrtEqu, CmpJmpNotEqu) X(CmpSetLesEqu, CmpJmpEqu)     \
  X(CmpSetLesEqu, CmpJmpNotEqu) X(CmpSetGrtThn, CmpJmpEqu) X(CmpSetGrtThn, CmpJmpNotEqu)

// A step followed by such a test of a comparison that reads the step's
// result as its value `value`, for the pairs the benchmark programs execute
// most: an element or a sum compared. X(first, firstCopy, comparison, jump,
// value); each has a backward form.
#define QM4_TEST_CHAINS(X) X(ArrayLoad, , CmpSetEqu, CmpJmpEqu, 1) X(Add, , CmpSetGrtThn, CmpJmpNotEqu, 1)

// An unconditional jump onto a conditional jump performs the second one at
// once. Kept for the forms that loops written with goto produce.
#define QM4_JMP_TO_OPS(X)                                                                 \
  X(CmpJmpEqu) X(CmpJmpNotEqu) X(CmpJmpLesThn) X(CmpJmpGrtEqu) X(CmpJmpLesEqu)            \
  X(CmpJmpGrtThn) X(IncJmpLesThn)

// Sequences: two handlers that follow each other on a loop's hot path run
// as one, chosen from the handler pairs the benchmark programs execute most.
// Each half is named by its family and that family's arguments; a half that
// ends in a conditional jump names its form as the last argument ( , Back,
// K, BackK). The first half's records are followed at once by the second's,
// and no path may enter the second half, so the one handler performs exactly
// what the two would. The first half may end in a forward jump (a loop's
// exit), and either half may itself be a sequence (SEQ, with its two halves
// as its arguments, neither of them a sequence; SEQ2 likewise, whose halves
// may be sequences), which makes the body of a small loop one handler.
// X(firstFamily, (arguments), secondFamily, (arguments)), or L(...) for a
// sequence that ends in a loop's backward jump and may be the whole loop
// (one that only serves as a half of a longer one is an X);
// a loop's end, QM4_LOOP_END, takes that jump with its bound read from the
// slot and kept in the record; QM4_THEN_LOOP_END puts a half before such a
// sequence, and QM4_EXIT_LOOP_END does so for a half whose forward jump has
// both kinds of bound too. Where a loop is one L sequence, its backward jump
// onto the sequence's own first record starts the next round at once,
// without a dispatch.
#define QM4_SEQUENCES(X, L)                                                                      \
  QM4_LOOP_END(L, CHAIN, (Shr, , Xor, , 2), JUMP_PAIR, (Add, , IncJmpLesThn))                   \
  QM4_LOOP_END(L, CHAIN, (Xor, , Add, Cpy, 2), JUMP_CHAIN, (Inc, , CmpJmpLesThn, 1))            \
  QM4_LOOP_END(L, OP, (ArrayStore), JUMP_CHAIN, (Add, , CmpJmpLesThn, 1))                       \
  QM4_LOOP_END(L, CHAIN, (ArrayLoad, , Add, , 2), JUMP_OP, (IncJmpLesThn))                      \
  QM4_LOOP_END(L, CHAIN, (Add, , ArrayStore, , 1), JUMP_CHAIN, (Sub, , CmpJmpGrtEqu, 1))        \
  QM4_LOOP_END(L, CHAIN, (Sub, , Add, Cpy, 1), JUMP_CHAIN, (Inc, , CmpJmpLesThn, 1))            \
  QM4_LOOP_END(L, CHAIN, (Add, , Mul64Shr, , 1), JUMP_PAIR, (Xor, Cpy, IncJmpLesThn))           \
  QM4_LOOP_END(L, PAIR, (Shr, , Inc, ), JMP_TO, (CmpJmpEqu))                                    \
  QM4_LOOP_END(L, CHAIN, (Add, , ArrayStore, , 1), JMP_TO, (IncJmpLesThn))                      \
  X(CHAIN, (Mul, , Shr, Cpy, 1), CHAIN, (Mul, , Shr, Cpy, 1))                                   \
  X(CHAIN, (Mul, , Shr, , 1), OPCPY, (Add))                                                     \
  QM4_THEN_LOOP_END(L, PAIR, (Mul, , Xor, ), CHAIN, (Xor, , Add, Cpy, 2), JUMP_CHAIN,           \
                    (Inc, , CmpJmpLesThn, 1))                                                   \
  QM4_EXIT_LOOP_END(L, JUMP_CHAIN, (ArrayLoad, Cpy, CmpJmpLesEqu, 1), CHAIN,                    \
                    (Add, , ArrayStore, , 1), JUMP_CHAIN, (Sub, , CmpJmpGrtEqu, 1))             \
  X(SEQ, (CHAIN, (Mul, , Shr, Cpy, 1), CHAIN, (Mul, , Shr, Cpy, 1)), TEST_CHAIN,                \
    (Add, , CmpSetGrtThn, CmpJmpNotEqu, 1, K))                                                  \
  QM4_THEN_LOOP_END(X, SEQ, (CHAIN, (Mul, , Shr, , 1), OPCPY, (Add)), CHAIN,                    \
                    (Sub, , Add, Cpy, 1), JUMP_CHAIN, (Inc, , CmpJmpLesThn, 1))                 \
  QM4_THEN_LOOP_END(L, OPCPY, (Rnd), CHAIN, (Add, , Mul64Shr, , 1), JUMP_PAIR,                  \
                    (Xor, Cpy, IncJmpLesThn))                                                   \
  QM4_MANDEL_LOOP(L, Back) QM4_MANDEL_LOOP(L, BackK)
#define QM4_UNPACK(...) __VA_ARGS__
// The fixed-point Mandelbrot loop as one handler: its two sequences above,
// the first ending in the loop's exit, the second in its end (SEQ2: a
// sequence whose halves are sequences).
#define QM4_MANDEL_LOOP(X, form)                                                                \
  X(SEQ2, (SEQ, (CHAIN, (Mul, , Shr, Cpy, 1), CHAIN, (Mul, , Shr, Cpy, 1)), TEST_CHAIN,          \
           (Add, , CmpSetGrtThn, CmpJmpNotEqu, 1, K)),                                          \
    SEQ2, (SEQ, (CHAIN, (Mul, , Shr, , 1), OPCPY, (Add)), SEQ,                                 \
           (CHAIN, (Sub, , Add, Cpy, 1), JUMP_CHAIN, (Inc, , CmpJmpLesThn, 1, form))))
#define QM4_LOOP_END(X, f1, a1, f2, a2) X(f1, a1, f2, (QM4_UNPACK a2, Back)) X(f1, a1, f2, (QM4_UNPACK a2, BackK))
// A half, then the sequence that ends the loop.
#define QM4_THEN_LOOP_END(X, f0, a0, f1, a1, f2, a2) \
  X(f0, a0, SEQ, (f1, a1, f2, (QM4_UNPACK a2, Back))) X(f0, a0, SEQ, (f1, a1, f2, (QM4_UNPACK a2, BackK)))
#define QM4_EXIT_LOOP_END(X, f0, a0, f1, a1, f2, a2)            \
  QM4_THEN_LOOP_END(X, f0, (QM4_UNPACK a0, ), f1, a1, f2, a2) \
  QM4_THEN_LOOP_END(X, f0, (QM4_UNPACK a0, K), f1, a1, f2, a2)

// The handler number of a family's handler, and how many records it covers
// (for a jump family, up to and including the jump).
#define QM4_ID_OP(op) Op##op
#define QM4_ID_OPCPY(op) k##op##Cpy
#define QM4_ID_PAIR(f, fc, s, sc) k##f##fc##_##s##sc
#define QM4_ID_CHAIN(f, fc, s, sc, n) k##f##fc##_##s##sc##_##n
#define QM4_ID_JUMP_OP(op, form) QM4_ID_JUMP_OP_##form(op)
#define QM4_ID_JUMP_OP_(op) Op##op
#define QM4_ID_JUMP_OP_Back(op) k##op##Back
#define QM4_ID_JUMP_OP_K(op) k##op##K
#define QM4_ID_JUMP_OP_BackK(op) k##op##BackK
#define QM4_ID_JUMP_PAIR(f, fc, s, form) k##f##fc##_##s##form
#define QM4_ID_JUMP_CHAIN(f, fc, s, n, form) k##f##fc##_##s##_##n##form
#define QM4_ID_JMP_TO(op, form) kJmpTo##op##form
#define QM4_ID_TEST_CHAIN(f, fc, s, j, n, form) k##f##fc##_##s##_##j##_##n##form
#define QM4_COPY_LENGTH(copy) (sizeof(#copy) > 1 ? 2 : 1)
#define QM4_LENGTH_OP(op) 1
#define QM4_LENGTH_OPCPY(op) 2
#define QM4_LENGTH_PAIR(f, fc, s, sc) (QM4_COPY_LENGTH(fc) + QM4_COPY_LENGTH(sc))
#define QM4_LENGTH_CHAIN(f, fc, s, sc, n) (QM4_COPY_LENGTH(fc) + QM4_COPY_LENGTH(sc))
#define QM4_LENGTH_JUMP_OP(op, form) 1
#define QM4_LENGTH_JUMP_PAIR(f, fc, s, form) (QM4_COPY_LENGTH(fc) + 1)
#define QM4_LENGTH_JUMP_CHAIN(f, fc, s, n, form) (QM4_COPY_LENGTH(fc) + 1)
#define QM4_LENGTH_JMP_TO(op, form) 1
#define QM4_LENGTH_TEST_CHAIN(f, fc, s, j, n, form) (QM4_COPY_LENGTH(fc) + 2)
// A sequence as a half of another (its names are made with macros of their
// own, since the outer sequence's are in use while it expands).
#define QM4_ID_SEQ(f1, a1, f2, a2) QM4_CAT2(QM4_CAT2(QM4_ID_##f1 a1, _then_), QM4_ID_##f2 a2)
#define QM4_LENGTH_SEQ(f1, a1, f2, a2) (QM4_LENGTH_##f1 a1 + QM4_LENGTH_##f2 a2)
// A half whose own halves may be sequences.
#define QM4_ID_SEQ2(f1, a1, f2, a2) QM4_CAT3(QM4_CAT3(QM4_ID_##f1 a1, _then_), QM4_ID_##f2 a2)
#define QM4_LENGTH_SEQ2(f1, a1, f2, a2) (QM4_LENGTH_##f1 a1 + QM4_LENGTH_##f2 a2)
#define QM4_FAMILY_ID(family, arguments) QM4_ID_##family arguments
#define QM4_FAMILY_LENGTH(family, arguments) QM4_LENGTH_##family arguments
#define QM4_CAT(a, b) QM4_CAT_(a, b)
#define QM4_CAT_(a, b) a##b
#define QM4_CAT2(a, b) QM4_CAT2_(a, b)
#define QM4_CAT2_(a, b) a##b
#define QM4_CAT3(a, b) QM4_CAT3_(a, b)
#define QM4_CAT3_(a, b) a##b
// A sequence's handler number: <first>_then_<second>.
#define QM4_SEQUENCE_ID(f1, a1, f2, a2) QM4_CAT(QM4_CAT(QM4_FAMILY_ID(f1, a1), _then_), QM4_FAMILY_ID(f2, a2))

enum Handler : int32_t {
  // 0 .. kOpcodeCount - 1: the opcodes' own handlers.
  kInvalidHandler = kOpcodeCount,  // a word that is no opcode
  kBadJumpHandler,                 // a jump whose target is no translated slot
#define X(op) k##op##Back,
  QM4_JUMP_OPS(X)
#undef X
#define X(op) k##op##Cpy,
  QM4_VALUE_OPS(X)
#undef X
#define X(first, firstCopy, second, secondCopy) k##first##firstCopy##_##second##secondCopy,
  QM4_PAIRS(X)
#undef X
#define X(first, firstCopy, second) k##first##firstCopy##_##second, k##first##firstCopy##_##second##Back,
  QM4_JUMP_PAIRS(X)
#undef X
#define X(op) kJmpTo##op, kJmpTo##op##Back,
  QM4_JMP_TO_OPS(X)
#undef X
#define X(first, firstCopy, second, secondCopy, value) \
  k##first##firstCopy##_##second##secondCopy##_##value,
  QM4_CHAINS(X)
#undef X
#define X(first, firstCopy, second, value) \
  k##first##firstCopy##_##second##_##value, k##first##firstCopy##_##second##_##value##Back,
  QM4_JUMP_CHAINS(X)
#undef X
#define X(set, jump) k##set##_##jump##_1, k##set##_##jump##_1Back,
  QM4_TESTS(X)
#undef X
#define X(first, firstCopy, set, jump, value) \
  k##first##firstCopy##_##set##_##jump##_##value, k##first##firstCopy##_##set##_##jump##_##value##Back,
  QM4_TEST_CHAINS(X)
#undef X
  // The same handlers where the jump's operand 4 is kept in its record as a
  // value (the design note above): every handler that reads that operand
  // has this twin.
#define X(op) k##op##K, k##op##BackK,
  QM4_JMP_TO_OPS(X)
#undef X
#define X(first, firstCopy, second) k##first##firstCopy##_##second##K, k##first##firstCopy##_##second##BackK,
  QM4_JUMP_PAIRS(X)
#undef X
#define X(first, firstCopy, second, value) \
  k##first##firstCopy##_##second##_##value##K, k##first##firstCopy##_##second##_##value##BackK,
  QM4_JUMP_CHAINS_ON_1(X)
#undef X
#define X(set, jump) k##set##_##jump##_1K, k##set##_##jump##_1BackK,
  QM4_TESTS(X)
#undef X
#define X(first, firstCopy, set, jump, value) \
  k##first##firstCopy##_##set##_##jump##_##value##K, k##first##firstCopy##_##set##_##jump##_##value##BackK,
  QM4_TEST_CHAINS(X)
#undef X
#define X(op) kJmpTo##op##K, kJmpTo##op##BackK,
  QM4_JMP_TO_OPS(X)
#undef X
#define X(f1, a1, f2, a2) QM4_SEQUENCE_ID(f1, a1, f2, a2),
  QM4_SEQUENCES(X, X)
#undef X
  kHandlerCount
};

// "Add", "Add+Cpy", "Inc+CmpJmpLesThn back", "Sub+CmpJmpGrtEqu@1 back": a
// handler's name for profiles and tests.
std::string handlerName(int handler);

// One instruction of the threaded form. Its operands are the byte offsets
// of their slots in the variable table, two to a 64-bit word, so that a
// handler fetches the operands of a record in one or two loads instead of
// one per operand; a jump continues at `to`. `code` is the instruction's
// first word in the ic, for the operands that are not slots and for the
// built-ins' argument gathering.
struct Insn {
  intptr_t handler;  // computed goto: the handler's label; switch: its number
  uint64_t ab;       // operand 1's offset in the low half, operand 2's in the high
  uint64_t cd;       // operands 3 and 4 likewise; a literal bound's value in the high half
  const Insn* to;
  const int32_t* code;

  static constexpr uint64_t pack(uint32_t low, uint32_t high) { return low | uint64_t(high) << 32; }
  // Operand k (1 .. 4) as a slot number.
  int slot(int k) const {
    uint64_t w = k <= 2 ? ab : cd;
    return int((k % 2 ? uint32_t(w) : uint32_t(w >> 32)) / sizeof(int32_t));
  }
};

// The twin of a handler that takes its jump's operand 4 as a value kept in
// the record, or 0 where it has none.
int literalTwin(int handler);

// Records: every slot of the ic, the tail of a multi-slot instruction
// included, plus one for the bad-jump stand-in.
constexpr int kThreadedRecords = (kIcWords + 3 * kWordsPerSlot) / kWordsPerSlot + 1;

// Translates the ic slot by slot up to and including the first OpEnd (the
// end of every compiled text) into `out` (kThreadedRecords records).
// `handlers` maps handler numbers to what the loop dispatches on; `fuse`
// false gives the plain one-handler-per-instruction form.
void translate(Machine& c, Insn* out, const intptr_t* handlers, bool fuse = true);

// Runs the compiled code as `run` does, with or without the fusions.
void runThreaded(Machine& c, int32_t startClock, bool fuse);

// The handler numbers the translation chooses for the current ic, one per
// slot up to the first OpEnd.
std::vector<int> threadedHandlers(Machine& c, bool fuse = true);

}  // namespace qm4::exec
