// The runtime of a program of the native build: the process's runtime, the
// program's start on a thread with a large stack and its end, the texts of
// its C strings, and the statements the support files hand to it. Built-ins
// reach the devices through the C face, as the executor's adapters do.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "platform/platform.h"
#include "runtime/runtime.h"

namespace qm4::native {

namespace {

// Stack of the program's thread: arrays as large as the interpreter accepts
// are declared on it. Reserved, not committed, so only what is used costs.
constexpr size_t kProgramStackBytes = size_t{4} << 30;

struct Program {
  Runtime rt;
  std::unordered_map<const char*, int32_t> texts;
};
Program* gProgram = nullptr;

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

// The program of this process, made on first use: by qm4_program_main, or
// by the first built-in a C program of its own calls.
Program& program() {
  if (!gProgram) {
    gProgram = new Program;
    Runtime& rt = gProgram->rt;
    seedRandom(rt, int32_t(std::time(nullptr)));
    rt.runtime = RuntimeContext{defaultMemory(), 0, nullptr};
    rt.printLimit = printLimitFromEnvironment();
    rt.startClock = clockMilliseconds();
  }
  return *gProgram;
}


void (*gEntry)(void) = nullptr;
void runEntry(void*) { gEntry(); }

// Before the process ends on Ctrl+C, SIGTERM or SIGHUP, as the interpreter
// does: the music is silenced and the recordings are written as they stand.
void endOnSignal() {
  Runtime& rt = program().rt;
  if (rt.silenceMusic) rt.silenceMusic(rt);
  if (rt.endRecordings) rt.endRecordings(rt);
}

// A write on standard output failed: the program cannot stop at a check as
// the interpreter's run does, so the process ends here, with the recordings
// written, one line saying why and status 1.
void endOnOutputFailure() {
  Runtime& rt = program().rt;
  if (rt.silenceMusic) rt.silenceMusic(rt);
  endProcess(rt, 1);
}

}  // namespace

}  // namespace qm4::native

using qm4::native::program;

extern "C" {

qm4rt* qm4_program_runtime(void) { return &program().rt; }

void qm4_program_main(int argc, char** argv, void (*entry)(void)) {
  using namespace qm4;
  platform::prepareStandardStreams(native::endOnOutputFailure);
  platform::installInterruptHandler(nullptr, native::endOnSignal);
  program().rt.runtime = RuntimeContext{defaultMemory(), argc, argv};
  native::gEntry = entry;
  if (!platform::runWithStack(native::runEntry, nullptr, native::kProgramStackBytes)) entry();
  endProgram(program().rt, 0);
}

void qm4_program_end(int status) { qm4::endProgram(program().rt, status); }

int32_t qm4_program_text(const char* text) {
  if (!text) return 0;
  auto& texts = program().texts;
  auto it = texts.find(text);
  // A text whose bytes changed since it was copied is copied again.
  if (it != texts.end()) {
    const char* copy = program().rt.arena.string(uint32_t(it->second));
    if (copy && std::strcmp(copy, text) == 0) return it->second;
  }
  int32_t ref = int32_t(program().rt.arena.allocateString(text));
  texts[text] = ref;
  return ref;
}

void qm4_program_print(int32_t value) { std::printf("%d\n", value); }

void qm4_program_prints(const char* text) { std::puts(text ? text : "(null)"); }

void qm4_program_pr(int32_t value) { qm4_pr(&program().rt, value); }

void qm4_program_time(void) { qm4::printElapsed(program().rt.startClock); }

}  // extern "C"
