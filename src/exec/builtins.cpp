// The adapters between the executor and the C face of the built-ins (qm4.h),
// made from the one table of built-ins: each decodes its operands by the
// parameter types of the runtime's function (a value, a slot to write, a
// text, a text taken as it comes, a format, a window or a player), calls the
// face's function and stores its result.
#include "exec/builtins.h"

#include <array>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qm4::exec {

namespace {

// One parameter of the runtime's function, decoded from the slot of its
// operand into what the C face takes for it: a value as it is, a slot to
// write as its address, a text or a format as its C string (a fault for a
// reference that is none), a window or a player as its value, checked here
// so that the first bad argument is the one reported. After a fault `ok` is
// false and the later parameters are not looked at.
template <typename T>
struct Param;

template <>
struct Param<int32_t> {
  static int32_t decode(Runtime&, int32_t* slot, const char*, bool&) { return *slot; }
};

template <>
struct Param<int32_t*> {
  static int32_t* decode(Runtime&, int32_t* slot, const char*, bool&) { return slot; }
};

template <>
struct Param<const char*> {
  static const char* decode(Runtime& rt, int32_t* slot, const char* name, bool& ok) {
    if (!ok) return nullptr;
    const char* text = qm4_text_argument(&rt, *slot, name);
    if (!text && *slot != 0) ok = false;
    return text;
  }
};

template <>
struct Param<qm4_maybe_text> {
  static const char* decode(Runtime& rt, int32_t* slot, const char*, bool& ok) {
    if (!ok) return nullptr;
    return qm4_text(&rt, *slot);
  }
};

template <>
struct Param<qm4_format> {
  static const char* decode(Runtime& rt, int32_t* slot, const char* name, bool& ok) {
    if (!ok) return nullptr;
    const char* text = qm4_format_argument(&rt, *slot, name);
    if (!text) ok = false;
    return text;
  }
};

template <>
struct Param<qm4_window*> {
  static int32_t decode(Runtime& rt, int32_t* slot, const char* name, bool& ok) {
    if (ok && !qm4rt_window(&rt, *slot)) ok = runError(rt, "%s: %d is not a window", name, *slot);
    return *slot;
  }
};

template <>
struct Param<qm4_player*> {
  static int32_t decode(Runtime& rt, int32_t* slot, const char* name, bool& ok) {
    if (ok && !qm4rt_playerArgument(&rt, *slot, name)) ok = false;
    return *slot;
  }
};

// The value a result is stored as.
inline int32_t resultValue(Runtime&, int32_t v) { return v; }
inline int32_t resultValue(Runtime& rt, const char* text) { return qm4_value_of_text(&rt, text); }

// Calls the face's `g` with the parameters of the runtime's `f` decoded from
// operands First, First + 1, ...; the result goes to operand 1.
template <int First, typename R, typename... P, typename G, size_t... I>
inline bool invoke(R (*)(qm4rt*, P...), G g, Machine& machine, const int32_t* ip, const char* name,
                   std::index_sequence<I...>) {
  (void)name;  // unused by built-ins without parameters
  (void)ip;
  bool ok = true;
  Runtime& rt = machine.rt;
  int32_t* var = machine.program.var.data();
  // A braced list decodes left to right, so the first bad argument reports.
  std::tuple<decltype(Param<P>::decode(rt, var, name, ok))...> args{
      Param<P>::decode(rt, var + ip[operandWord(First + int(I))], name, ok)...};
  if (!ok) return false;
  if constexpr (std::is_void_v<decltype(g(&rt, std::get<I>(args)...))>) {
    g(&rt, std::get<I>(args)...);
    return !rt.faulted;
  } else {
    auto r = g(&rt, std::get<I>(args)...);
    if (rt.faulted) return false;
    var[ip[operandWord(1)]] = resultValue(rt, r);
    return true;
  }
}

template <typename R, typename... P>
constexpr int parameterCount(R (*)(qm4rt*, P...)) {
  return int(sizeof...(P));
}

template <typename T>
constexpr char kindOf() {
  if constexpr (std::is_void_v<T>) return '-';
  else if constexpr (std::is_same_v<T, int32_t>) return 'V';
  else if constexpr (std::is_same_v<T, int32_t*>) return 'S';
  else return 'P';
}
template <typename R, typename... P>
constexpr std::array<char, 2 + sizeof...(P)> operandKinds(R (*)(qm4rt*, P...)) {
  return {kindOf<R>(), kindOf<P>()..., 0};
}
template <auto F>
inline constexpr auto kKinds = operandKinds(F);

template <auto F, auto G, int First>
bool adapt(Machine& m, const int32_t* ip, const char* name) {
  return invoke<First>(F, G, m, ip, name, std::make_index_sequence<size_t(parameterCount(F))>{});
}

// Instruction slots that operands 1 .. last take.
constexpr int slotsFor(int last) { return last <= 4 ? 1 : last <= 8 ? 2 : 3; }

#define ADAPTED 1
#define INLINE 0
#define QM4_BUILTIN(opcode, number, name, twin, form, fewest, most, how, native, result, \
                    function, parameters)                                              \
  static_assert(slotsFor(firstOperand(form) + parameterCount(&qm4i_##function) - 1) ==  \
                    kOpcodeSlots[Op##opcode],                                          \
                "the slots of Op" #opcode " do not fit the parameters of " #function);
#include "runtime/builtins.def"
#undef QM4_BUILTIN

struct Registration {
  int32_t opcode;
  BuiltinEntry entry;
};

#define ADAPTER(function, form, name)                                                   \
  [](Machine& m, const int32_t* ip) {                                                  \
    return adapt<&qm4i_##function, &qm4_##function, firstOperand(form)>(m, ip, name);  \
  }
constexpr Registration kRegistrations[] = {
#define QM4_BUILTIN(opcode, number, name, twin, form, fewest, most, how, native, result, \
                    function, parameters)                                              \
  {Op##opcode,                                                                        \
   {name, how ? Adapter(ADAPTER(function, form, name)) : nullptr,                     \
    ADAPTER(function, form, name), int8_t(firstOperand(form)),                        \
    int8_t(parameterCount(&qm4i_##function)), kKinds<&qm4i_##function>.data()}},
#include "runtime/builtins.def"
#undef QM4_BUILTIN
};
#undef ADAPTER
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

}  // namespace qm4::exec
