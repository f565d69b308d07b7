// The adapters between the executor and the runtime's C functions of the
// built-ins, generated from the one table of built-ins: each decodes its
// operands by the C parameter types (a value, a slot to write, a text, a
// text taken as it comes, a format, a window or a player), calls the function
// and stores its result.
#include "exec/builtins.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace qm4::exec {

namespace {

// One parameter, decoded from the slot of its operand. After a fault `ok`
// is false and the later parameters are not looked at.
template <typename T>
struct Param;

template <>
struct Param<int32_t> {
  static int32_t decode(Machine&, int32_t* slot, const char*, bool&) { return *slot; }
};

// Built-ins that write into their arguments get the slot itself.
template <>
struct Param<int32_t*> {
  static int32_t* decode(Machine&, int32_t* slot, const char*, bool&) { return slot; }
};

// A text: null for the reference 0, a fault for one outside the arena.
template <>
struct Param<const char*> {
  static const char* decode(Machine& m, int32_t* slot, const char* name, bool& ok) {
    if (!ok || *slot == 0) return nullptr;
    const char* text = m.arena.string(uint32_t(*slot));
    if (!text) ok = runError(m, "%s: %d is not a string", name, *slot);
    return text;
  }
};

template <>
struct Param<qm4_maybe_text> {
  static qm4_maybe_text decode(Machine& m, int32_t* slot, const char*, bool& ok) {
    if (!ok || *slot == 0) return {nullptr};
    return {m.arena.string(uint32_t(*slot))};
  }
};

template <>
struct Param<qm4_format> {
  static qm4_format decode(Machine& m, int32_t* slot, const char* name, bool& ok) {
    if (!ok) return {nullptr};
    const char* text = m.arena.string(uint32_t(*slot));
    if (!text) ok = runError(m, "%s: the format %d is not a string", name, *slot);
    return {text};
  }
};

template <>
struct Param<qm4_window*> {
  static qm4_window* decode(Machine& m, int32_t* slot, const char* name, bool& ok) {
    if (!ok) return nullptr;
    qm4_window* w = qm4rt_window(&m, *slot);
    if (!w) ok = runError(m, "%s: %d is not a window", name, *slot);
    return w;
  }
};

template <>
struct Param<qm4_player*> {
  static qm4_player* decode(Machine& m, int32_t* slot, const char* name, bool& ok) {
    if (!ok) return nullptr;
    qm4_player* p = qm4rt_playerArgument(&m, *slot, name);
    if (!p) ok = false;
    return p;
  }
};

// The value a result is stored as.
inline int32_t resultValue(Machine&, int32_t v) { return v; }
inline int32_t resultValue(Machine&, qm4_window* w) { return qm4rt_windowValue(w); }
inline int32_t resultValue(Machine&, qm4_player* p) { return qm4rt_playerValue(p); }
inline int32_t resultValue(Machine& m, const char* text) { return qm4rt_textRef(&m, text); }

// Calls `f` with its parameters decoded from operands First, First + 1, ...
// as `slot(n)` finds them; the result goes to operand 1.
template <int First, typename Slots, typename R, typename... P, size_t... I>
inline bool invoke(R (*f)(qm4rt*, P...), Machine& m, const Slots& slot, const char* name,
                   std::index_sequence<I...>) {
  (void)name;  // unused by built-ins without parameters
  bool ok = true;
  // A braced list decodes left to right, so the first bad argument reports.
  std::tuple<P...> args{Param<P>::decode(m, slot(First + int(I)), name, ok)...};
  if (!ok) return false;
  if constexpr (std::is_void_v<R>) {
    f(&m, std::get<I>(args)...);
    return !m.faulted;
  } else {
    R r = f(&m, std::get<I>(args)...);
    if (m.faulted) return false;
    *slot(1) = resultValue(m, r);
    return true;
  }
}

template <typename R, typename... P>
constexpr int parameterCount(R (*)(qm4rt*, P...)) {
  return int(sizeof...(P));
}

template <auto F, int First, typename Slots>
bool adapt(Machine& m, const Slots& slot, const char* name) {
  return invoke<First>(F, m, slot, name,
                       std::make_index_sequence<size_t(parameterCount(F))>{});
}

// Operand n of an instruction: the slot its word names.
struct IcSlots {
  int32_t* var;
  const int32_t* ip;
  int32_t* operator()(int n) const { return var + ip[operandWord(n)]; }
};
struct GivenSlots {
  int32_t* slots;
  int32_t* operator()(int n) const { return slots + n; }
};

// Instruction slots that operands 1 .. last take.
constexpr int slotsFor(int last) { return last <= 4 ? 1 : last <= 8 ? 2 : 3; }

constexpr int8_t kOpcodeSlots[] = {
#define OP(number, name, slots, effect) slots,
#include "exec/opcodes.inc"
#undef OP
};

#define ADAPTED 1
#define INLINE 0
#define QM4_BUILTIN(opcode, number, name, twin, form, fewest, most, how, native, result, \
                    function, parameters)                                       \
  static_assert(slotsFor(firstOperand(form) + parameterCount(&qm4_##function) - 1) ==           \
                    kOpcodeSlots[Op##opcode],                                                   \
                "the slots of Op" #opcode " do not fit the parameters of qm4_" #function);
#include "runtime/builtins.def"
#undef QM4_BUILTIN

struct Registration {
  int32_t opcode;
  BuiltinEntry entry;
};

constexpr Registration kRegistrations[] = {
#define QM4_BUILTIN(opcode, number, name, twin, form, fewest, most, how, native, result, \
                    function, parameters)                                       \
  {Op##opcode,                                                                                 \
   {name,                                                                                      \
    how ? [](Machine& m, const int32_t* ip) {                                                  \
      return adapt<&qm4_##function, firstOperand(form)>(m, IcSlots{m.var.data(), ip}, name);   \
    } : Adapter(nullptr),                                                                      \
    [](Machine& m, int32_t* slots) {                                                           \
      return adapt<&qm4_##function, firstOperand(form)>(m, GivenSlots{slots}, name);           \
    },                                                                                         \
    int8_t(firstOperand(form)), int8_t(parameterCount(&qm4_##function))}},
#include "runtime/builtins.def"
#undef QM4_BUILTIN
};
#undef ADAPTED
#undef INLINE

struct BuiltinTable {
  BuiltinEntry entries[kOpcodeCount] = {};
  BuiltinTable() {
    for (const Registration& r : kRegistrations) entries[r.opcode] = r.entry;
  }
};
const BuiltinTable kTable;

}  // namespace

const BuiltinEntry& builtinEntry(int32_t opcode) { return kTable.entries[opcode]; }

bool callBuiltin(Machine& m, int32_t opcode, const int32_t* arguments, int32_t* result) {
  if (opcode < 0 || opcode >= kOpcodeCount) return false;
  const BuiltinEntry& b = builtinEntry(opcode);
  if (!b.call) return false;
  int32_t slots[1 + 3 * kWordsPerSlot] = {};
  for (int k = 0; k < b.parameters; ++k) slots[b.firstOperand + k] = arguments[k];
  m.faulted = false;
  bool ok = b.call(m, slots);
  if (result) *result = slots[1];
  return ok;
}

}  // namespace qm4::exec
