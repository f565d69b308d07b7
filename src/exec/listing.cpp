// The listing of the internal code: each instruction printed as statements of
// a register machine, with R registers for values and P registers for
// references allocated in the order the statements name them.
#include <cstdio>
#include <vector>

#include "exec/builtins.h"
#include "exec/exec.h"

namespace qm4::exec {

namespace {

// Register numbers print as two hexadecimal digits.
constexpr int kMaxRegisterNumber = 255;
// Label tokens are token codes, so the list never holds more than these.
constexpr size_t kMaxListedLabels = kTokenTableSize;

// The set and the jump comparisons list their conditions in the same order, so one table serves
// both: OpCmpSetEqu + 2 and OpCmpJmpEqu + 2 both give "LesThn". Callers must pass an opcode from
// one of these two ranges.
const char* conditionName(int32_t op) {
  static constexpr const char* kNames[] = {"Equ", "NotEqu", "LesThn", "GrtEqu", "LesEqu", "GrtThn"};
  return kNames[(op >= OpCmpJmpEqu ? op - OpCmpJmpEqu : op - OpCmpSetEqu)];
}
const char* operationName(int32_t op) {
  static constexpr const char* kNames[] = {"Add", "Sub", "Mul", "Div", "Mod", "And", "Xor", "Shr"};
  return kNames[op - OpAdd];
}

// State for one listing. Register, label and reference knowledge builds up instruction by
// instruction in listing order, not in execution order.
class Lister {
 public:
  explicit Lister(Machine& c) : c_(c) {}

  // Lists from word 0; returns at OpEnd, an unlistable opcode, the stop flag
  // or a pool that overflows.
  void listAll() {
    const int32_t* ic = c_.program.ic.data();
    for (int pc = 0; pc < kIcWords && !c_.rt.stop.load(std::memory_order_relaxed);) {
      // Scratch keys restart for each instruction, so the first literal loaded by any instruction
      // has key -1 and reuses the same register.
      scratchR_ = scratchP_ = -1;
      const int32_t* in = ic + pc;
      int advance = listOne(in);
      // After an overflow listOne may still return a length, so failed_ has to be tested as well.
      if (advance == 0 || failed_) return;
      pc += advance;
    }
  }

 private:
  // A key's position in `keys` plus `firstNumber` is its register number. Keys are never removed,
  // so a number once given stays valid for the whole listing.
  struct Pool {
    std::vector<int32_t> keys;
    int firstNumber;
  };

  // Finds the key's register or gives it the next free one. The 0 returned on overflow is only a
  // filler: failed_ keeps it from being printed.
  int reg(Pool& pool, int32_t key) {
    for (size_t k = 0; k < pool.keys.size(); ++k)
      if (pool.keys[k] == key) return int(k) + pool.firstNumber;
    int number = int(pool.keys.size()) + pool.firstNumber;
    if (number > kMaxRegisterNumber) {
      if (!failed_) std::printf("listing: more than %d registers are needed\n", kMaxRegisterNumber + 1);
      failed_ = true;
      return 0;
    }
    pool.keys.push_back(key);
    return number;
  }
  bool literal(int32_t key) const { return key >= 0 && tokenKind(c_.program, key) != 0; }
  // The value in the variable table at listing time, which becomes the printed immediate.
  int32_t slot(int32_t key) const {
    return key >= 0 && key < kTokenTableSize ? c_.program.var[key] : 0;
  }
  bool marked(int32_t key) const { return key >= 0 && key < kTokenTableSize && marks_[key]; }
  void mark(int32_t key) {
    if (key >= 0 && key < kTokenTableSize) marks_[key] = true;
  }

  // May print a load line of its own, so the order in which callers evaluate operands fixes both
  // the register numbers and the order of the lines.
  int value(int32_t key) {
    if (!literal(key)) return reg(r_, key);
    // Each literal takes the next lower key: three in one OpSetPix use -1, -2 and -3 and so get
    // three different registers.
    int r = reg(r_, scratchR_--);
    if (!failed_) std::printf("LdImm32(R%02x, %d);\n", r, slot(key));
    return r;
  }
  int pointer(int32_t key) {
    if (!literal(key)) return ptrreg(key);
    int r = reg(p_, scratchP_--);
    if (!failed_) std::printf("LdPtrImm(P%02x, %s);\n", r, c_.program.tokenText[key].c_str());
    return r;
  }
  // Marks the token as a reference, so that a later OpCpy from it is listed as CpyPtr.
  int ptrreg(int32_t key) {
    mark(key);
    return reg(p_, key);
  }
  // Numbers labels from 2 by first appearance, whether in a jump or at the label itself, so a
  // forward jump and its later Label line agree.
  int label(int32_t token) {
    for (size_t k = 0; k < labels_.size(); ++k)
      if (labels_[k] == token) return int(k) + 2;
    if (labels_.size() >= kMaxListedLabels) {
      if (!failed_) std::printf("listing: more than %zu labels are needed\n", kMaxListedLabels);
      failed_ = true;
      return 0;
    }
    labels_.push_back(token);
    return int(labels_.size()) + 1;
  }

  // Prints one instruction; returns its length in words, 0 to end.
  int listOne(const int32_t* in) {
    const int32_t op = in[0], o1 = in[1], o2 = in[2], o3 = in[3], o4 = in[4];
    // Each line is printed only once every register it names is known, so a
    // pool overflow leaves no half-printed line.
#define EMIT(...) \
  if (!failed_) std::printf(__VA_ARGS__)
    if (op == OpCpy) {
      // Tested before the literal case so that references stay in P registers. ptrreg also marks
      // the destination, which carries the mark along a chain of copies.
      if (marked(o2)) {
        int b = ptrreg(o2), a = ptrreg(o1);
        EMIT("CpyPtr(P%02x, P%02x);\n", a, b);
      } else if (literal(o2)) {
        int a = reg(r_, o1);
        EMIT("LdImm32(R%02x, %d);\n", a, slot(o2));
      } else {
        // Separate initializers run left to right, unlike function arguments, so the source is
        // numbered first. With an empty pool this prints Cpy32(R01, R00).
        int b = reg(r_, o2), a = reg(r_, o1);
        EMIT("Cpy32(R%02x, R%02x);\n", a, b);
      }
    } else if (op >= OpCmpSetEqu && op <= OpCmpSetGrtThn) {
      // A literal last operand is printed as an immediate and takes no register; a literal in
      // operand 2 still needs a load.
      if (literal(o3)) {
        int b = value(o2), a = reg(r_, o1);
        EMIT("CmpSet%sImm32(R%02x, R%02x, %d);\n", conditionName(op), a, b, slot(o3));
      } else {
        int cc = reg(r_, o3), b = value(o2), a = reg(r_, o1);
        EMIT("CmpSet%s32(R%02x, R%02x, R%02x);\n", conditionName(op), a, b, cc);
      }
    } else if (op >= OpAdd && op <= OpShr) {
      if (literal(o3)) {
        int b = value(o2), a = reg(r_, o1);
        EMIT("%sLngImm32(R%02x, R%02x, %d);\n", operationName(op), a, b, slot(o3));
      } else {
        int cc = reg(r_, o3), b = value(o2), a = reg(r_, o1);
        EMIT("%sLng32(R%02x, R%02x, R%02x);\n", operationName(op), a, b, cc);
      }
    } else if (op == OpInc) {
      int a = reg(r_, o1);
      EMIT("AddShtImm32(R%02x, 1);\n", a);
    } else if (op == OpNeg) {
      // The line names one register, so a different source is copied first.
      int a;
      if (o2 == o1) {
        a = reg(r_, o1);
      } else if (literal(o2)) {
        a = reg(r_, o1);
        EMIT("LdImm32(R%02x, %d);\n", a, slot(o2));
      } else {
        int b = reg(r_, o2);
        a = reg(r_, o1);
        EMIT("Cpy32(R%02x, R%02x);\n", a, b);
      }
      EMIT("MulShtImm32(R%02x, -1);\n", a);
    } else if (op == OpJmp) {
      // Uses the label token in operand 1, not the resolved target that the threaded translation
      // reads from operand 2.
      int n = label(o1);
      EMIT("Jmp(%d);\n", n);
    } else if (op >= OpCmpJmpEqu && op <= OpCmpJmpGrtThn) {
      if (literal(o4)) {
        int n = label(o1), b = value(o3);
        EMIT("CmpJmp%sImm32(R%02x, %d, %d);\n", conditionName(op), b, slot(o4), n);
      } else {
        int n = label(o1), cc = reg(r_, o4), b = value(o3);
        EMIT("CmpJmp%s32(R%02x, R%02x, %d);\n", conditionName(op), b, cc, n);
      }
    } else if (op == OpIncJmpLesThn) {
      if (literal(o4)) {
        int n = label(o1), a = reg(r_, o3);
        EMIT("AddShtImm32(R%02x, 1);\nCmpJmpLesThnImm32(R%02x, %d, %d);\n", a, a, slot(o4), n);
      } else {
        int n = label(o1), cc = reg(r_, o4), a = reg(r_, o3);
        EMIT("AddShtImm32(R%02x, 1);\nCmpJmpLesThn32(R%02x, R%02x, %d);\n", a, a, cc, n);
      }
    } else if (op == OpPrint) {
      int a = value(o1);
      EMIT("ApiPrintReg32(R%02x);\n", a);
    } else if (op == OpEnd) {
      std::printf("End();\n");
      return 0;
    } else if (op == OpOpenWin) {
      int d = pointer(o4), cc = value(o3), b = value(o2), a = ptrreg(o1);
      EMIT("ApiOpenWinReg32(P%02x, R%02x, R%02x, P%02x);\n", a, b, cc, d);
    } else if (op == OpSetPix) {
      // The fourth value lies beyond the first five words, in[5] being skipped, hence the length
      // of 10.
      int e = value(in[6]), d = value(o4), cc = value(o3), w = ptrreg(o2);
      EMIT("ApiSetPix32(P%02x, R%02x, R%02x, R%02x);\n", w, cc, d, e);
      return 10;
    } else if (op == OpPr) {
      int a = value(o2);
      EMIT("ApiPrIntReg32(R%02x);\n", a);
    } else if (op == OpPrs) {
      int p = pointer(o2);
      EMIT("ApiPrStrReg(P%02x);\n", p);
    } else if (op == OpLabel) {
      int n = label(o1);
      EMIT("Label(%d);\n", n);
    } else if (op >= kFirstOwnOpcode && op < kOpcodeCount && builtinEntry(op).kinds) {
      return listOwn(in);
    } else {
      // Without a known opcode the length is unknown too, so the listing cannot step past it.
      std::printf("err: op=%d\n", op);
      return 0;
    }
#undef EMIT
    return 5;
  }

  // One of QM4's own built-ins, from the table: "Api<opcode name>32(" with
  // the result's register and then each argument's, taken from the last
  // argument to the result.
  int listOwn(const int32_t* in) {
    const int32_t op = in[0];
    const BuiltinEntry& b = builtinEntry(op);
    int registers[1 + kArgumentOperands] = {};
    char pools[1 + kArgumentOperands] = {};
    // Operand 1 holds a result only when the arguments start at operand 2 and the table gives the
    // result a kind.
    const bool result = b.firstOperand == 2 && b.kinds[0] != '-';
    for (int k = b.parameters; k >= 0; --k) {
      if (k == 0 && !result) break;
      // With firstOperand 2, argument 1 is operand 2 and argument 3 is operand 4; operandWord
      // turns that number into a word index.
      int32_t key = in[operandWord(k == 0 ? 1 : b.firstOperand + k - 1)];
      char kind = b.kinds[k];
      pools[k] = kind == 'P' ? 'P' : 'R';
      // A result is written, so it is never loaded as a literal. Kind 'S' takes the token's own
      // register even for a literal, without a load line.
      registers[k] = k == 0   ? (kind == 'P' ? ptrreg(key) : reg(r_, key))
                     : kind == 'P' ? pointer(key)
                     : kind == 'S' ? reg(r_, key)
                                   : value(key);
    }
    if (failed_) return 0;
    std::printf("Api%s32(", opcodeName(op));
    for (int k = result ? 0 : 1; k <= b.parameters; ++k) {
      std::printf("%s%c%02x", k > (result ? 0 : 1) ? ", " : "", pools[k], registers[k]);
    }
    std::printf(");\n");
    return kWordsPerSlot * opcodeSlots(op);
  }
  // Sizes the arrays in listOwn; a table entry with more parameters needs a larger value here.
  static constexpr int kArgumentOperands = 11;

  Machine& c_;
  Pool r_{{}, 0};
  Pool p_{{}, 2};
  int32_t scratchR_ = -1, scratchP_ = -1;
  std::vector<int32_t> labels_;
  std::vector<bool> marks_ = std::vector<bool>(kTokenTableSize, false);
  bool failed_ = false;
};

}  // namespace

void list(Machine& c, int32_t) {
  // Cleared before listing, since a stop flag left set would end listAll before its first line.
  c.rt.stop.store(0, std::memory_order_relaxed);
  c.rt.musicQueued = false;
  Lister lister(c);
  lister.listAll();
  std::fflush(stdout);
}

}  // namespace qm4::exec
