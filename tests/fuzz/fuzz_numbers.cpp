// Fuzz target: the readers of numbers in text, against the host's C library
// in the "C" locale as a model: the integer reader must give what strtol
// gives, cut to the 32-bit range, and the real reader what strtod gives;
// every start of a number they take must count as one that can grow.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/runtime.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "number reader differs (%s) on \"%s\"\n", what, text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the base; the rest is the text, up to a NUL.
  static constexpr int kBases[] = {0, 8, 10, 16};
  const int base = kBases[data[0] % 4];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text.resize(std::strlen(text.c_str()));

  const char* end = nullptr;
  int32_t value = qm4::readInteger(text.c_str(), base, &end);
  char* modelEnd = nullptr;
  long long model = std::strtoll(text.c_str(), &modelEnd, base);
  if (model > INT32_MAX) model = INT32_MAX;
  if (model < INT32_MIN) model = INT32_MIN;
  if (value != model || end != modelEnd) fail("integer", text);

  double real = qm4::readReal(text.c_str(), &end);
  double modelReal = std::strtod(text.c_str(), &modelEnd);
  if (end != modelEnd) fail("real end", text);
  if (!(real == modelReal || (std::isnan(real) && std::isnan(modelReal)))) fail("real", text);

  // Every start of the number taken must be one that can still grow.
  const char* p = text.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  size_t taken = qm4::realPrefix(p);
  if (taken != size_t(modelEnd > p ? modelEnd - p : 0)) fail("real prefix", text);
  for (size_t k = 0; k <= taken; ++k)
    if (!qm4::couldBecomeReal(std::string_view(p, k))) fail("growing prefix", text);
  return 0;
}
