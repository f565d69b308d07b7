// The built-ins of the C face (qm4.h) over the runtime's functions that do
// the work (qm4i_<function>, runtime/qm4rt.h): each argument decoded from
// the face's value into what the function takes, in order, and its result
// turned back into a value. The definitions themselves are generated from
// the table of built-ins (face_builtins.cpp in the build).
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

#include "runtime/runtime.h"

namespace qm4::face {

// What the face passes for a parameter of type T, and how it becomes one.
// After a fault `ok` is false and the later arguments are not looked at.
template <typename T>
struct Arg {
  using Face = T;  // int32_t, int32_t* and const char* pass as they are
  static T from(qm4rt*, T v, const char*, bool&) { return v; }
};
template <>
struct Arg<qm4_format> {
  using Face = const char*;
  static qm4_format from(qm4rt*, const char* v, const char*, bool&) { return {v}; }
};
template <>
struct Arg<qm4_maybe_text> {
  using Face = const char*;
  static qm4_maybe_text from(qm4rt*, const char* v, const char*, bool&) { return {v}; }
};
template <>
struct Arg<qm4_window*> {
  using Face = int32_t;
  static qm4_window* from(qm4rt* rt, int32_t v, const char* name, bool& ok) {
    if (!ok) return nullptr;
    qm4_window* w = qm4rt_window(rt, v);
    if (!w) ok = runError(*rt, "%s: %d is not a window", name, v);
    return w;
  }
};
template <>
struct Arg<qm4_player*> {
  using Face = int32_t;
  static qm4_player* from(qm4rt* rt, int32_t v, const char* name, bool& ok) {
    if (!ok) return nullptr;
    qm4_player* p = qm4rt_playerArgument(rt, v, name);
    if (!p) ok = false;
    return p;
  }
};

// A result as the face gives it.
inline int32_t faceResult(int32_t v) { return v; }
inline int32_t faceResult(qm4_window* w) { return qm4rt_windowValue(w); }
inline int32_t faceResult(qm4_player* p) { return qm4rt_playerValue(p); }
inline const char* faceResult(const char* text) { return text; }

template <typename R>
using FaceResult = decltype(faceResult(std::declval<R>()));

template <typename R, typename... P, size_t... I>
auto invoke(R (*f)(qm4rt*, P...), qm4rt* rt, const char* name,
            std::tuple<typename Arg<P>::Face...> given, std::index_sequence<I...>) {
  (void)name;  // unused by built-ins without parameters
  (void)given;
  bool ok = true;
  // A braced list decodes left to right, so the first bad argument reports.
  std::tuple<P...> args{Arg<P>::from(rt, std::get<I>(given), name, ok)...};
  if constexpr (std::is_void_v<R>) {
    if (ok) f(rt, std::get<I>(args)...);
  } else {
    if (!ok) return FaceResult<R>{};
    return faceResult(f(rt, std::get<I>(args)...));
  }
}

// The built-in F called with the face's values.
template <auto F, typename... A>
auto call(qm4rt* rt, const char* name, A... given) {
  return [&]<typename R, typename... P>(R (*f)(qm4rt*, P...)) {
    return invoke(f, rt, name, std::tuple<typename Arg<P>::Face...>{given...},
                  std::index_sequence_for<P...>{});
  }(F);
}

}  // namespace qm4::face
