// The native runtime: the process state of a built program and the C
// interface its support files call, forwarding every built-in to the
// interpreter's own operations.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "exec/exec.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "translator/native/qm4native.h"
#include "window/window.h"

namespace qm4::native {

namespace {

// Stack of the program's thread: arrays as large as the interpreter accepts
// are declared on it. Reserved, not committed, so only what is used costs.
constexpr size_t kProgramStackBytes = size_t{4} << 30;

struct Runtime {
  exec::Machine c;
  int32_t startClock = 0;
  int32_t printCounter = 0;
  std::unordered_map<const char*, int32_t> texts;
};
Runtime* gRuntime = nullptr;

// Reads the print limit the shell handed down; the interpreter's default
// otherwise.
int printLimitFromEnvironment() {
  const char* text = platform::environment("QM4_PRINT_LIMIT");
  if (!text) return kDefaultPrintLimit;
  bool negative = *text == '-';
  if (negative) ++text;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9' && value < 100000; ++text) value = value * 10 + (*text - '0');
  return negative ? -int(value) : int(value);
}

// The runtime of this process, made on first use: by qm4n_main, or by the
// first built-in a C program of its own calls.
Runtime& runtime() {
  if (!gRuntime) {
    gRuntime = new Runtime;
    exec::Machine& c = gRuntime->c;
    seedRandom(c, int32_t(std::time(nullptr)));
    c.runtime = RuntimeContext{defaultMemory(), 0, nullptr};
    c.printLimit = printLimitFromEnvironment();
    gRuntime->printCounter = c.printLimit + 1;
    gRuntime->startClock = clockMilliseconds();
  }
  return *gRuntime;
}

[[noreturn]] void finish(int status) {
  exec::Machine& c = runtime().c;
  if (c.musicQueued) sound::playQueued(c);
  window::flushCurrent(c);
  endProcess(c, status);
}

void (*gProgram)(void) = nullptr;
void runProgram(void*) { gProgram(); }

}  // namespace

}  // namespace qm4::native

using qm4::native::runtime;

extern "C" uint32_t* qm4n_random_state(void) { return &runtime().c.rngState; }

extern "C" void qm4n_main(int argc, char** argv, void (*program)(void)) {
  using namespace qm4;
  native::runtime().c.runtime = RuntimeContext{defaultMemory(), argc, argv};
  native::gProgram = program;
  if (!platform::runWithStack(native::runProgram, nullptr, native::kProgramStackBytes))
    program();
  native::finish(0);
}

extern "C" int qm4n_call(int opcode, int count, const int* args) {
  using namespace qm4;
  int32_t values[16] = {};
  for (int k = 0; k < count && k < 16; ++k) values[k] = args[k];
  int32_t result = 0;
  if (!exec::callBuiltin(runtime().c, opcode, values, &result)) native::finish(1);
  return result;
}

extern "C" int qm4n_text(const char* text) {
  if (!text) return 0;
  auto& texts = runtime().texts;
  auto it = texts.find(text);
  // A text whose bytes changed since it was copied is copied again.
  if (it != texts.end()) {
    const char* copy = runtime().c.arena.string(uint32_t(it->second));
    if (copy && std::strcmp(copy, text) == 0) return it->second;
  }
  int32_t ref = int32_t(runtime().c.arena.allocateString(text));
  texts[text] = ref;
  return ref;
}

extern "C" void qm4n_print(int value) { std::printf("%d\n", value); }

extern "C" void qm4n_prints(const char* text) { std::puts(text ? text : "(null)"); }

extern "C" void qm4n_pr(int value) {
  // The first L values are written, the next one ends the program.
  int32_t& counter = runtime().printCounter;
  if (counter > 0 && --counter == 0) {
    std::printf("\n!PRLIMIT!(%d)\n", runtime().c.printLimit);
    qm4::native::finish(0);
  }
  std::printf("%d ", value);
}

extern "C" void qm4n_time(void) {
  uint32_t elapsed = uint32_t(qm4::clockMilliseconds()) - uint32_t(runtime().startClock);
  std::printf("time: %.3f[sec]\n", double(int32_t(elapsed)) / 1000.0);
}

extern "C" void qm4n_end(void) { qm4::native::finish(0); }
