// The runtime record and its C face: creation, faults, the stop flag, the
// capacity end, the end of the process and the clock.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

#include "runtime/runtime.h"

// Sets up the runtime record and gives C callers and built-ins shared ways to report faults, pass
// text and end the process. A fault marks the record, goes to the installed handler or to standard
// output, and control returns to the caller. Endings do not return: endProgram and
// capacityExhausted both finish in endProcess. Text crosses the C face as 32-bit arena offsets, so
// a value has meaning only with the runtime that made it.
qm4rt::qm4rt() { runtime.mem = qm4::defaultMemory(); }
qm4rt::~qm4rt() = default;

namespace qm4 {

namespace {

// The flag and text are set before the handler runs, so it can already read them; an installed
// handler replaces the printed line.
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
  // The first vsnprintf uses up its argument list, so it works on a copy and leaves `args` for a
  // second pass. A 255-character message fits in `small`; one of 256 needs that pass.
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
  // Moving the list out first means a hook that ends the process again finds no hooks left to
  // repeat.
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
  platform::giveBackInput();
  // _Exit runs no destructors or atexit functions and need not flush streams, hence the explicit
  // flushes and hooks before it.
  std::_Exit(status);
}

void endProgram(Runtime& rt, int status) {
  if (rt.musicQueued && rt.playQueuedMusic) rt.playQueuedMusic(rt);
  if (rt.refreshCurrentWindow) rt.refreshCurrentWindow(rt);
  endProcess(rt, status);
}

void printLimitLine(int limit) { std::printf("\n!PRLIMIT!(%d)\n", limit); }

int32_t clockMilliseconds() { return static_cast<int32_t>(platform::programClock().milliseconds()); }

void printElapsed(int32_t startClock) {
  // Unsigned subtraction survives the clock's wrap: from 2147483647 to -2147483648 is 1 ms,
  // printed as 0.001.
  int32_t elapsed = int32_t(uint32_t(clockMilliseconds()) - uint32_t(startClock));
  std::printf("time: %.3f[sec]\n", double(elapsed) / 1000.0);
}

}  // namespace qm4

// ---------------------------------------------------------------------------
// The C face's runtime, faults, stop flag, texts and random state (qm4.h);
// the built-ins' part of it is generated over the devices (src/native).

extern "C" {

qm4rt* qm4_open(void) { return new qm4rt; }
void qm4_close(qm4rt* rt) { delete rt; }

void qm4_set_fault_handler(qm4rt* rt, qm4_fault_handler handler, void* user) {
  rt->faultHandler = handler;
  rt->faultUser = user;
}

int qm4_faulted(const qm4rt* rt) { return rt->faulted ? 1 : 0; }
void qm4_clear_fault(qm4rt* rt) { rt->faulted = false; }

void qm4_request_stop(qm4rt* rt) { rt->stop.store(1, std::memory_order_relaxed); }
int qm4_stop_requested(const qm4rt* rt) { return rt->stop.load(std::memory_order_relaxed); }

int32_t qm4_text_value(qm4rt* rt, const char* text) {
  // Null is stored as an empty text, so a result of 0 means only that the arena is full.
  return int32_t(rt->arena.allocateString(text ? text : ""));
}

const char* qm4_text(const qm4rt* rt, int32_t value) {
  return value == 0 ? nullptr : rt->arena.string(uint32_t(value));
}

const char* qm4_text_argument(qm4rt* rt, int32_t value, const char* builtin) {
  if (value == 0) return nullptr;
  const char* text = rt->arena.string(uint32_t(value));
  if (!text) qm4::runError(*rt, "%s: %d is not a string", builtin, value);
  return text;
}

const char* qm4_format_argument(qm4rt* rt, int32_t value, const char* builtin) {
  // Unlike qm4_text_argument, 0 has no early return as an absent text; it goes through the arena
  // lookup too.
  const char* text = rt->arena.string(uint32_t(value));
  if (!text) qm4::runError(*rt, "%s: the format %d is not a string", builtin, value);
  return text;
}

int32_t qm4_value_of_text(const qm4rt* rt, const char* text) {
  if (!text) return 0;
  const char* base = rt->arena.base();
  if (!base || text < base + qm4::Arena::kFirstOffset || text > base + rt->arena.top()) return 0;
  // Offsets from 2^31 up come out negative; the cast to uint32_t in qm4_text restores them.
  return int32_t(uint32_t(text - base));
}

uint32_t* qm4_random_state(qm4rt* rt) { return &rt->rngState; }

}  // extern "C"
