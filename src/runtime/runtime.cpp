// The runtime record and its C face: creation, faults, the stop flag, the
// capacity end, the end of the process and the clock.
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

#include "runtime/runtime.h"

qm4rt::qm4rt() { runtime.mem = qm4::defaultMemory(); }
qm4rt::~qm4rt() = default;

namespace qm4 {

namespace {

void reportFault(Runtime& rt, const char* message) {
  rt.faulted = true;
  rt.faultText = message;
  if (rt.faultHandler) {
    rt.faultHandler(rt.faultUser, message);
    return;
  }
  std::fflush(stdout);
  std::fputs("run error : ", stdout);
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
}

std::string formatMessage(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (size_t(n) < sizeof small) return std::string(small, size_t(n));
  std::string text(size_t(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(size_t(n));
  return text;
}

}  // namespace

bool runError(Runtime& rt, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = formatMessage(format, args);
  va_end(args);
  reportFault(rt, message.c_str());
  return false;
}

void capacityExhausted(Runtime& rt, const char* message) {
  if (rt.onCapacityExhausted) rt.onCapacityExhausted(message);
  std::fflush(stdout);
  std::printf("%s\n", message);
  endProcess(rt, 1);
}

void endProcess(Runtime& rt, int status) {
  auto hooks = std::move(rt.exitHooks);
  for (auto& hook : hooks) hook(rt);
  std::fflush(stdout);
  // Output that could not be written is a failure; a reader that went away
  // (a closed pipe) needs no word.
  if (int error = platform::outputError()) {
    if (error != EPIPE) std::fprintf(stderr, "qm4: cannot write standard output: %s\n", std::strerror(error));
    status = 1;
  }
  std::fflush(stderr);
  std::_Exit(status);
}

int32_t clockMilliseconds() {
  using namespace std::chrono;
  return static_cast<int32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void printElapsed(int32_t startClock) {
  int32_t elapsed = int32_t(uint32_t(clockMilliseconds()) - uint32_t(startClock));
  std::printf("time: %.3f[sec]\n", double(elapsed) / 1000.0);
}

}  // namespace qm4

// ---------------------------------------------------------------------------
// The C face.

extern "C" {

qm4rt* qm4rt_create(void) { return new qm4rt; }
void qm4rt_destroy(qm4rt* rt) { delete rt; }

void qm4rt_setFaultHandler(qm4rt* rt, qm4_fault_handler handler, void* user) {
  rt->faultHandler = handler;
  rt->faultUser = user;
}

void qm4rt_fault(qm4rt* rt, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = qm4::formatMessage(format, args);
  va_end(args);
  qm4::reportFault(*rt, message.c_str());
}

int qm4rt_faulted(const qm4rt* rt) { return rt->faulted ? 1 : 0; }
void qm4rt_clearFault(qm4rt* rt) { rt->faulted = false; }

void qm4rt_requestStop(qm4rt* rt) { rt->stop.store(1, std::memory_order_relaxed); }
int qm4rt_stopRequested(const qm4rt* rt) { return rt->stop.load(std::memory_order_relaxed); }

const char* qm4rt_text(const qm4rt* rt, int32_t ref) {
  return ref == 0 ? nullptr : rt->arena.string(uint32_t(ref));
}

int32_t qm4rt_textRef(const qm4rt* rt, const char* text) {
  if (!text) return 0;
  const char* base = rt->arena.base();
  if (!base || text < base + qm4::Arena::kFirstOffset || text > base + rt->arena.top()) return 0;
  return int32_t(uint32_t(text - base));
}

int32_t qm4rt_newText(qm4rt* rt, const char* text) {
  return int32_t(rt->arena.allocateString(text ? text : ""));
}

}  // extern "C"
