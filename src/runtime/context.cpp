// The process-wide state record, the capacity end and the clock.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/runtime.h"

namespace qm4 {

Context::Context() { runtime.mem = defaultMemory(); }
Context::~Context() = default;

void capacityExhausted(Context& c, const char* message) {
  if (c.onCapacityExhausted) c.onCapacityExhausted(message);
  std::fflush(stdout);
  std::printf("%s\n", message);
  endProcess(c, 1);
}

void endProcess(Context& c, int status) {
  // The hooks run from a local list, so one that changes exitHooks does not disturb this loop.
  auto hooks = std::move(c.exitHooks);
  for (auto& hook : hooks) hook(c);
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no destructors or atexit handlers and need not flush streams, hence the two flushes
  // just before it.
  std::_Exit(status);
}

bool runError(Context& c, const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size_t(length > 0 ? length : 0), '\0');
  // The terminator lands in the string's own closing zero: for "%d" with 42, size() is 2 and the
  // limit passed is 3.
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  std::fflush(stdout);
  std::printf("run error : %s\n", text.c_str());
  c.runFailed = true;
  c.runErrorText = std::move(text);
  return false;
}

const char* stringArgument(Context& c, int32_t ref, const char* builtinName) {
  // Reference 0 is no fault, so a null result means an error has been reported.
  if (ref == 0) return "(null)";
  const char* text = c.arena.string(uint32_t(ref));
  if (!text) runError(c, "%s: %d is not a string", builtinName, ref);
  return text;
}

int32_t clockMilliseconds() {
  using namespace std::chrono;
  return static_cast<int32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace qm4
