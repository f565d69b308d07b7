// The native runtime: the process state of a built program and the C
// interface its support files call, forwarding every built-in to the
// interpreter's own operations.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "exec/builtins.h"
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
  Context c;
  int32_t startClock = 0;
  int32_t printCounter = 0;
  std::unordered_map<const char*, int32_t> texts;
};
Runtime* gRuntime = nullptr;

[[noreturn]] void finish(int status) {
  Context& c = gRuntime->c;
  if (c.musicQueued) sound::playQueued(c);
  window::flushCurrent(c);
  endProcess(c, status);
}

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

void (*gProgram)(void) = nullptr;
void runProgram(void*) { gProgram(); }

}  // namespace

}  // namespace qm4::native

using qm4::native::gRuntime;

extern "C" void qm4n_main(int argc, char** argv, void (*program)(void)) {
  using namespace qm4;
  gRuntime = new native::Runtime;
  Context& c = gRuntime->c;
  seedRandom(c, int32_t(std::time(nullptr)));
  c.runtime = RuntimeContext{defaultMemory(), argc, argv};
  c.printLimit = native::printLimitFromEnvironment();
  gRuntime->printCounter = c.printLimit + 1;
  gRuntime->startClock = clockMilliseconds();
  native::gProgram = program;
  if (!platform::runWithStack(native::runProgram, nullptr, native::kProgramStackBytes))
    program();
  native::finish(0);
}

extern "C" int qm4n_call(int opcode, int count, const int* args) {
  using namespace qm4;
  const exec::BuiltinEntry& e = exec::builtinEntry(opcode);
  int32_t values[16] = {};
  for (int k = 0; k < count && k < 16; ++k) values[k] = args[k];
  int32_t result = 0;
  if (!e.operation || !e.operation(gRuntime->c, values, &result)) native::finish(1);
  return result;
}

extern "C" int qm4n_text(const char* text) {
  if (!text) return 0;
  auto& texts = gRuntime->texts;
  auto it = texts.find(text);
  // A text whose bytes changed since it was copied is copied again.
  if (it != texts.end()) {
    const char* copy = gRuntime->c.arena.string(uint32_t(it->second));
    if (copy && std::strcmp(copy, text) == 0) return it->second;
  }
  int32_t ref = int32_t(gRuntime->c.arena.allocateString(text));
  texts[text] = ref;
  return ref;
}

extern "C" void qm4n_print(int value) { std::printf("%d\n", value); }

extern "C" void qm4n_prints(const char* text) { std::puts(text ? text : "(null)"); }

extern "C" void qm4n_pr(int value) {
  // The first L values are written, the next one ends the program.
  int32_t& counter = gRuntime->printCounter;
  if (counter > 0 && --counter == 0) {
    std::printf("\n!PRLIMIT!(%d)\n", gRuntime->c.printLimit);
    qm4::native::finish(0);
  }
  std::printf("%d ", value);
}

extern "C" void qm4n_prs(const char* text) {
  std::fputs(text ? text : "(null)", stdout);
  std::fputc(' ', stdout);
}

extern "C" void qm4n_time(void) {
  uint32_t elapsed = uint32_t(qm4::clockMilliseconds()) - uint32_t(gRuntime->startClock);
  std::printf("time: %.3f[sec]\n", double(int32_t(elapsed)) / 1000.0);
}

extern "C" void qm4n_end(void) { qm4::native::finish(0); }

namespace {
struct ConsoleSink : qm4::FormatSink {
  void write(const char* text, size_t length) override { std::fwrite(text, 1, length, stdout); }
};
}  // namespace

extern "C" int qm4n_printf(const char* format, int count, const int* values) {
  ConsoleSink sink;
  std::string error;
  int64_t n = qm4::formatValues(gRuntime->c.arena, format, values, count, sink, error);
  if (n < 0) {
    qm4::runError(gRuntime->c, "%s", error.c_str());
    qm4::native::finish(1);
  }
  return n > INT32_MAX ? INT32_MAX : int(n);
}
