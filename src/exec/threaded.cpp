// The translation of the internal code into the threaded form: slot
// offsets, jump targets as records, and the choice of each record's
// handler (backward jumps, copy fusion, superinstructions).
#include "exec/threaded.h"

#include <algorithm>
#include <array>

namespace qm4::exec {

namespace {

// One step of a fused handler: an operation, and whether the copy of its
// result ("Cpy v, result") follows it.
struct Step {
  int32_t op;
  bool copy;
  constexpr int length() const { return copy ? 2 : 1; }
};

struct Pair {
  Step first, second;
  int handler;
  int backHandler;  // for a pair ending in a jump; -1 otherwise
};

constexpr bool hasCopy(const char* text) { return text[0] != 0; }

constexpr Pair kPairs[] = {
#define X(first, firstCopy, second, secondCopy)                                             \
  {{Op##first, hasCopy(#firstCopy)}, {Op##second, hasCopy(#secondCopy)},                    \
   k##first##firstCopy##_##second##secondCopy, -1},
    QM4_PAIRS(X)
#undef X
#define X(first, firstCopy, second)                                                         \
  {{Op##first, hasCopy(#firstCopy)}, {Op##second, false}, k##first##firstCopy##_##second,   \
   k##first##firstCopy##_##second##Back},
    QM4_JUMP_PAIRS(X)
#undef X
};

// A pair whose second step takes the first step's result as its value
// `value` (1 or 2).
struct Chain {
  Step first, second;
  int value;
  int handler;
  int backHandler;  // for a pair ending in a jump; -1 otherwise
};

constexpr Chain kChains[] = {
#define X(first, firstCopy, second, secondCopy, value)                                      \
  {{Op##first, hasCopy(#firstCopy)}, {Op##second, hasCopy(#secondCopy)}, value,             \
   k##first##firstCopy##_##second##secondCopy##_##value, -1},
    QM4_CHAINS(X)
#undef X
#define X(first, firstCopy, second, value)                                                  \
  {{Op##first, hasCopy(#firstCopy)}, {Op##second, false}, value,                            \
   k##first##firstCopy##_##second##_##value, k##first##firstCopy##_##second##_##value##Back},
    QM4_JUMP_CHAINS(X)
#undef X
};

// A comparison and the conditional jump on its result, alone or after a
// step whose result the comparison reads as its value `value`.
struct Test {
  int32_t set, jump;
  int handler, backHandler;
};

constexpr Test kTests[] = {
#define X(set, jump) {Op##set, Op##jump, k##set##_##jump##_1, k##set##_##jump##_1Back},
    QM4_TESTS(X)
#undef X
};

struct TestChain {
  Step first;
  int32_t set, jump;
  int value;
  int handler, backHandler;
};

constexpr TestChain kTestChains[] = {
#define X(first, firstCopy, set, jump, value)                                               \
  {{Op##first, hasCopy(#firstCopy)}, Op##set, Op##jump, value,                              \
   k##first##firstCopy##_##set##_##jump##_##value, k##first##firstCopy##_##set##_##jump##_##value##Back},
    QM4_TEST_CHAINS(X)
#undef X
};

// Two handlers run as one: the first covers `length` records, the second
// starts right after them.
struct Sequence {
  int first, length, second, handler;
};

constexpr Sequence kSequences[] = {
#define X(f1, a1, f2, a2) \
  {QM4_FAMILY_ID(f1, a1), QM4_FAMILY_LENGTH(f1, a1), QM4_FAMILY_ID(f2, a2), QM4_SEQUENCE_ID(f1, a1, f2, a2)},
    QM4_SEQUENCES(X, X)
#undef X
};

constexpr bool same(Step x, Step y) { return x.op == y.op && x.copy == y.copy; }

constexpr bool isJump(int32_t op) { return op >= OpJmp && op <= OpIncJmpLesThn; }

// The backward handler of each jump, and the copy-fused handler of each value
// operation (0 where there is none), by opcode.
struct ByOpcode {
  std::array<int, kOpcodeCount> back{}, copy{}, jmpTo{}, jmpToBack{};
  constexpr ByOpcode() {
#define X(op) back[Op##op] = k##op##Back;
    QM4_JUMP_OPS(X)
#undef X
#define X(op) copy[Op##op] = k##op##Cpy;
    QM4_VALUE_OPS(X)
#undef X
#define X(op) jmpTo[Op##op] = kJmpTo##op, jmpToBack[Op##op] = kJmpTo##op##Back;
    QM4_JMP_TO_OPS(X)
#undef X
  }
};
constexpr ByOpcode kByOpcode;

// The slot an operation writes its result to: operand 3 for an element
// read, operand 1 for the others.
int resultSlot(const Insn& t) { return t.code[0] == OpArrayLoad ? t.slot(3) : t.slot(1); }

// The slot that record t reads as its first or second value, counted as the
// chained handlers count them; -1 where it reads none.
int valueSlot(const Insn& t, int value) {
  int32_t op = t.code[0];
  if (op == OpJmp) return -1;
  if (op == OpInc) return value == 1 ? t.slot(1) : -1;
  if (isJump(op)) return value == 1 ? t.slot(3) : t.slot(4);
  if (op == OpCpy || op == OpNeg || op == OpRnd || op == OpArrayLoad) return value == 1 ? t.slot(2) : -1;
  return value == 1 ? t.slot(2) : t.slot(3);
}

// The handlers that read the operand 4 of a conditional jump from its
// record, each with its twin that takes it as a value kept in the record,
// and where that jump is: `jumpAt` records after the handler's own, or
// (jumpAt -1) the record its own jump lands on.
struct LiteralTwins {
  std::array<int, kHandlerCount> twin{};
  std::array<int8_t, kHandlerCount> jumpAt{};
  constexpr void add(int handler, int literal, int at) {
    twin[handler] = literal;
    jumpAt[handler] = int8_t(at);
  }
  constexpr LiteralTwins() {
    constexpr auto length = [](const char* copy) { return copy[0] ? 2 : 1; };
#define X(op) add(Op##op, k##op##K, 0), add(k##op##Back, k##op##BackK, 0);
    QM4_JMP_TO_OPS(X)
#undef X
#define X(f, fc, s) \
  add(k##f##fc##_##s, k##f##fc##_##s##K, length(#fc)), add(k##f##fc##_##s##Back, k##f##fc##_##s##BackK, length(#fc));
    QM4_JUMP_PAIRS(X)
#undef X
#define X(f, fc, s, n)                                                   \
  add(k##f##fc##_##s##_##n, k##f##fc##_##s##_##n##K, length(#fc)),       \
      add(k##f##fc##_##s##_##n##Back, k##f##fc##_##s##_##n##BackK, length(#fc));
    QM4_JUMP_CHAINS_ON_1(X)
#undef X
#define X(set, jump) add(k##set##_##jump##_1, k##set##_##jump##_1K, 1), add(k##set##_##jump##_1Back, k##set##_##jump##_1BackK, 1);
    QM4_TESTS(X)
#undef X
#define X(f, fc, set, jump, n)                                                               \
  add(k##f##fc##_##set##_##jump##_##n, k##f##fc##_##set##_##jump##_##n##K, length(#fc) + 1), \
      add(k##f##fc##_##set##_##jump##_##n##Back, k##f##fc##_##set##_##jump##_##n##BackK, length(#fc) + 1);
    QM4_TEST_CHAINS(X)
#undef X
#define X(op) add(kJmpTo##op, kJmpTo##op##K, -1), add(kJmpTo##op##Back, kJmpTo##op##BackK, -1);
    QM4_JMP_TO_OPS(X)
#undef X
  }
};
constexpr LiteralTwins kLiteralTwins;

}  // namespace

int literalTwin(int handler) { return handler >= 0 && handler < kHandlerCount ? kLiteralTwins.twin[handler] : 0; }

std::string handlerName(int handler) {
  static const std::array<std::string, kHandlerCount> names = [] {
    std::array<std::string, kHandlerCount> n;
    for (int op = 0; op < kOpcodeCount; ++op) n[op] = opcodeName(op);
    n[kInvalidHandler] = "invalid";
    n[kBadJumpHandler] = "bad jump";
    auto step = [](const char* op, const char* copy) {
      return std::string(op) + (copy[0] ? "+Cpy" : "");
    };
#define X(op) n[k##op##Back] = #op " back";
    QM4_JUMP_OPS(X)
#undef X
#define X(op) n[k##op##Cpy] = #op "+Cpy";
    QM4_VALUE_OPS(X)
#undef X
#define X(first, firstCopy, second, secondCopy) \
  n[k##first##firstCopy##_##second##secondCopy] = step(#first, #firstCopy) + "+" + step(#second, #secondCopy);
    QM4_PAIRS(X)
#undef X
#define X(first, firstCopy, second)                                           \
  n[k##first##firstCopy##_##second] = step(#first, #firstCopy) + "+" #second; \
  n[k##first##firstCopy##_##second##Back] = step(#first, #firstCopy) + "+" #second " back";
    QM4_JUMP_PAIRS(X)
#undef X
#define X(op)                            \
  n[kJmpTo##op] = "Jmp to " #op;         \
  n[kJmpTo##op##Back] = "Jmp to " #op " back";
    QM4_JMP_TO_OPS(X)
#undef X
#define X(first, firstCopy, second, secondCopy, value)                           \
  n[k##first##firstCopy##_##second##secondCopy##_##value] =                       \
      step(#first, #firstCopy) + "+" + step(#second, #secondCopy) + "@" #value;
    QM4_CHAINS(X)
#undef X
#define X(first, firstCopy, second, value)                                                         \
  n[k##first##firstCopy##_##second##_##value] = step(#first, #firstCopy) + "+" #second "@" #value; \
  n[k##first##firstCopy##_##second##_##value##Back] =                                              \
      step(#first, #firstCopy) + "+" #second "@" #value " back";
    QM4_JUMP_CHAINS(X)
#undef X
#define X(set, jump)                                   \
  n[k##set##_##jump##_1] = #set "+" #jump "@1";        \
  n[k##set##_##jump##_1Back] = #set "+" #jump "@1 back";
    QM4_TESTS(X)
#undef X
#define X(first, firstCopy, set, jump, value)                                                      \
  n[k##first##firstCopy##_##set##_##jump##_##value] =                                              \
      step(#first, #firstCopy) + "+" #set "+" #jump "@" #value;                                    \
  n[k##first##firstCopy##_##set##_##jump##_##value##Back] =                                        \
      step(#first, #firstCopy) + "+" #set "+" #jump "@" #value " back";
    QM4_TEST_CHAINS(X)
#undef X
    for (int h = 0; h < kHandlerCount; ++h)
      if (kLiteralTwins.twin[h]) n[kLiteralTwins.twin[h]] = n[h] + " literal";
    for (const Sequence& q : kSequences) n[q.handler] = n[q.first] + " then " + n[q.second];
    return n;
  }();
  return handler >= 0 && handler < kHandlerCount ? names[handler] : "?";
}

namespace {

// The records that a jump lands on, or that a label marks: each starts a
// path of its own, so no fusion may cover it except as its first member.
std::array<bool, kThreadedRecords> enteredRecords(const Machine& c, const Insn* out, int last) {
  std::array<bool, kThreadedRecords> entered{};
  for (int k = 0; k <= last; ++k) {
    const int32_t* w = out[k].code;
    if (!isJump(w[0])) continue;
    int32_t target = w[2];
    if (target >= 0 && target % kWordsPerSlot == 0 && target / kWordsPerSlot <= last)
      entered[target / kWordsPerSlot] = true;
    int32_t label = w[1];
    if (label > 0 && label < kTokenTableSize) {
      int32_t position = c.program.var[label];
      if (position >= 0 && position % kWordsPerSlot == 0 && position / kWordsPerSlot <= last)
        entered[position / kWordsPerSlot] = true;
    }
  }
  return entered;
}

// Chooses the handler numbers of the records 0 .. last; `out` already holds
// the plain translation.
void chooseHandlers(const Insn* out, int last, bool fuse, const std::array<bool, kThreadedRecords>& entered,
                    int* handler) {
  auto op = [&](int k) { return out[k].code[0]; };
  // The step `s` at record k, whose later members no path enters.
  auto matches = [&](Step s, int k) {
    if (k > last || op(k) != s.op) return false;
    if (!s.copy) return true;
    return k + 1 <= last && !entered[k + 1] && op(k + 1) == OpCpy && out[k + 1].slot(2) == resultSlot(out[k]);
  };
  // Whether record `second` reads as its value `value` the slot that the
  // step `first` at record k has just stored (its result, or the copy of it).
  auto readsResult = [&](Step first, int second, int value) {
    int k = second - first.length();
    int read = valueSlot(out[second], value);
    return read >= 0 && (read == resultSlot(out[k]) || (first.copy && read == out[k + 1].slot(1)));
  };
  // A jump at record k is backward when it lands on itself or earlier.
  auto backward = [&](int k) { return out[k].to <= out + k; };
  // The comparison `set` at record k and the jump on its result after it.
  auto tests = [&](int32_t set, int32_t jump, int k) {
    return k + 1 <= last && op(k) == set && !entered[k + 1] && op(k + 1) == jump &&
           out[k + 1].slot(3) == out[k].slot(1);
  };

  // From the end backward: each record takes the handler that leaves the
  // fewest dispatches on the straight path from it to the end of the code
  // (a taken jump leaves that path the same way whichever handler ends in
  // it), the longer fusion where two are equal.
  std::array<int, kThreadedRecords> cost;
  cost[last + 1] = 0;
  for (int k = last; k >= 0; --k) {
    int32_t opcode = op(k);
    bool known = opcode >= 0 && opcode < kOpcodeCount;
    handler[k] = known ? opcode : kInvalidHandler;
    if (isJump(opcode) && backward(k)) handler[k] = kByOpcode.back[opcode];
    bool ends = opcode == OpJmp || opcode == OpEnd || opcode == OpEndStmt;
    int next = std::min(k + (known ? opcodeSlots(opcode) : 1), last + 1);
    cost[k] = 1 + (ends ? 0 : cost[next]);
    if (!fuse) continue;

    int length = 1;
    auto offer = [&](int candidate, int covered) {
      int total = 1 + cost[std::min(k + covered, last + 1)];
      if (total < cost[k] || (total == cost[k] && covered > length)) {
        handler[k] = candidate;
        cost[k] = total;
        length = covered;
      }
    };
    for (const Pair& p : kPairs) {
      int second = k + p.first.length();
      if (!matches(p.first, k) || second > last || entered[second] || !matches(p.second, second)) continue;
      bool back = p.backHandler >= 0 && backward(second);
      int chosen = back ? p.backHandler : p.handler;
      // The chained form where the second step reads the slot the first one
      // has just stored.
      for (const Chain& ch : kChains) {
        if (!same(ch.first, p.first) || !same(ch.second, p.second)) continue;
        if (readsResult(p.first, second, ch.value)) {
          chosen = back ? ch.backHandler : ch.handler;
          break;
        }
      }
      offer(chosen, p.first.length() + p.second.length());
    }
    for (const Test& t : kTests)
      if (tests(t.set, t.jump, k)) offer(backward(k + 1) ? t.backHandler : t.handler, 2);
    for (const TestChain& t : kTestChains) {
      int second = k + t.first.length();
      if (!matches(t.first, k) || second > last || entered[second] || !tests(t.set, t.jump, second)) continue;
      if (!readsResult(t.first, second, t.value)) continue;
      offer(backward(second + 1) ? t.backHandler : t.handler, t.first.length() + 2);
    }
    if (known && kByOpcode.copy[opcode] && matches({opcode, true}, k)) offer(kByOpcode.copy[opcode], 2);
    if (opcode == OpJmp && out[k].to <= out + last) {
      int target = int(out[k].to - out);
      int32_t then = op(target);
      if (then >= 0 && then < kOpcodeCount && kByOpcode.jmpTo[then]) {
        // Backward when either way out of the pair may lead back.
        bool back = target <= k || backward(target);
        handler[k] = back ? kByOpcode.jmpToBack[then] : kByOpcode.jmpTo[then];
      }
    }
  }
}

// The plain translation of the records 0 .. last and the bad-jump stand-in.
int translatePlain(Machine& ctx, Insn* out) {
  const int32_t* const ic = ctx.program.ic.data();
  auto slot = [](int32_t operand) {
    // Operands that are no slot (counts, data references) are never used as
    // slots; clamping keeps their offsets inside the table anyway.
    return uint32_t(operand >= 0 && operand < kTokenTableSize ? operand : 0) * uint32_t(sizeof(int32_t));
  };
  constexpr int kSlotsInIc = kThreadedRecords - 1;
  int last = 0;
  while (last < kSlotsInIc - 1 && ic[last * kWordsPerSlot] != OpEnd) ++last;
  Insn* const badJump = out + last + 1;
  badJump->code = ic + (last + 1) * kWordsPerSlot;
  for (int k = 0; k <= last; ++k) {
    const int32_t* w = ic + k * kWordsPerSlot;
    Insn& t = out[k];
    t.ab = Insn::pack(slot(w[1]), slot(w[2]));
    t.cd = Insn::pack(slot(w[3]), slot(w[4]));
    t.code = w;
    t.to = badJump;
    if (isJump(w[0])) {
      int32_t target = w[2];
      bool inside = target >= 0 && target % kWordsPerSlot == 0 && target / kWordsPerSlot <= last;
      if (inside) t.to = out + target / kWordsPerSlot;
    }
  }
  return last;
}

// The conditional jumps of records 0 .. last whose operand 4 no instruction
// of the code writes, so that its value stays what it is now for the whole
// run (a literal bound, a zero, a limit set by an earlier text). Written
// counts every operand of an instruction that is no core operation (the
// built-ins' adapters store their results and what they pass back through
// their operands), and the one result of each core operation.
std::array<bool, kThreadedRecords> literalBounds(const Insn* out, int last) {
  std::array<bool, kTokenTableSize> written{};
  for (int k = 0; k <= last; ++k) {
    const int32_t* w = out[k].code;
    switch (w[0]) {
      case OpCpy: case OpInc: case OpArrayNew:
#define X(op) case Op##op:
      QM4_VALUE_OPS(X)
#undef X
        written[out[k].slot(w[0] == OpArrayLoad ? 3 : 1)] = true;
        break;
      case OpIncJmpLesThn:
        written[out[k].slot(3)] = true;
        break;
      case OpJmp: case OpCmpJmpEqu: case OpCmpJmpNotEqu: case OpCmpJmpLesThn: case OpCmpJmpGrtEqu:
      case OpCmpJmpLesEqu: case OpCmpJmpGrtThn: case OpArrayStore: case OpArrayInit: case OpPrint:
      case OpPrints: case OpTime: case OpEnd: case OpEndStmt:
        break;
      default:
        for (int n = 1; n <= 4; ++n) written[out[k].slot(n)] = true;
    }
  }
  std::array<bool, kThreadedRecords> literal{};
  for (int k = 0; k <= last; ++k) {
    int32_t op = out[k].code[0];
    literal[k] = op >= OpCmpJmpEqu && op <= OpIncJmpLesThn && !written[out[k].slot(4)];
  }
  return literal;
}

// Gives every handler that reads the operand 4 of a literal-bound jump its
// twin that takes the value from the record, and puts the value there.
void keepLiteralBounds(Machine& c, Insn* out, int last, int* handler) {
  std::array<bool, kThreadedRecords> literal = literalBounds(out, last);
  for (int k = 0; k <= last; ++k) {
    int h = handler[k];
    if (!kLiteralTwins.twin[h]) continue;
    int at = kLiteralTwins.jumpAt[h];
    int jump = at >= 0 ? k + at : int(out[k].to - out);
    if (jump <= last && literal[jump]) handler[k] = kLiteralTwins.twin[h];
  }
  for (int k = 0; k <= last; ++k)
    if (literal[k])
      out[k].cd = uint32_t(out[k].cd) | uint64_t(uint32_t(c.program.var[out[k].slot(4)])) << 32;
}

// Runs two chosen handlers as one where a sequence names them and no path
// enters the second. The second's record keeps its own handler, which
// nothing dispatches to then. Round d joins the sequences of depth d (a
// plain handler has depth 0, a sequence one more than its deeper half), so
// a sequence made of sequences finds its halves made.
void joinSequences(int last, const std::array<bool, kThreadedRecords>& entered, int* handler) {
  struct Depths {
    std::array<int, kHandlerCount> of{};
    int most = 0;
  };
  // The list names a sequence before any sequence made of it.
  constexpr Depths depths = [] {
    Depths d;
    for (const Sequence& q : kSequences) {
      d.of[q.handler] = 1 + std::max(d.of[q.first], d.of[q.second]);
      d.most = std::max(d.most, d.of[q.handler]);
    }
    return d;
  }();
  for (int depth = 1; depth <= depths.most; ++depth)
    for (int k = 0; k <= last; ++k)
      for (const Sequence& q : kSequences) {
        int second = k + q.length;
        if (depths.of[q.handler] == depth && handler[k] == q.first &&
            second <= last && !entered[second] && handler[second] == q.second) {
          handler[k] = q.handler;
          break;
        }
      }
}

// The plain translation into `out`, then the handler number of each record
// into `handler`; returns the last record.
int translateAndChoose(Machine& c, Insn* out, bool fuse, int* handler) {
  int last = translatePlain(c, out);
  const std::array<bool, kThreadedRecords> entered = enteredRecords(c, out, last);
  chooseHandlers(out, last, fuse, entered, handler);
  if (fuse) {
    keepLiteralBounds(c, out, last, handler);
    joinSequences(last, entered, handler);
  }
  return last;
}

}  // namespace

void translate(Machine& c, Insn* out, const intptr_t* handlers, bool fuse) {
  std::array<int, kThreadedRecords> chosen;
  int last = translateAndChoose(c, out, fuse, chosen.data());
  for (int k = 0; k <= last; ++k) out[k].handler = handlers[chosen[k]];
  out[last + 1].handler = handlers[kBadJumpHandler];
}

std::vector<int> threadedHandlers(Machine& c, bool fuse) {
  std::vector<Insn> out(kThreadedRecords);
  std::vector<int> chosen(kThreadedRecords);
  chosen.resize(translateAndChoose(c, out.data(), fuse, chosen.data()) + 1);
  return chosen;
}

}  // namespace qm4::exec
