// Start-up and the command loop: prepares the process state, runs a file in
// batch mode or reads lines at the prompt, and turns Ctrl+C into a request
// to stop the running program.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/platform.h"
#include "shell/shell.h"
#include "translator/translator.h"
#include "translator/translator.h"

namespace qm4::shell {

namespace {

// The constants every program starts with.
constexpr const char* kPrelude =
    "AWinMode_Xor=3;AWinKey_Esc=27;AWinKey_Enter=10;AWinKey_Left=0x1024;"
    "AWinKey_Right=0x1025;AWinKey_Up=0x1026;AWinKey_Down=0x1027";

// The context the Ctrl+C handler acts on: the program's one instance.
std::atomic<Context*> gConsoleContext{nullptr};

bool onCtrlC() {
  Context* c = gConsoleContext.load();
  if (!c) return false;
  c->rt.stop.store(1, std::memory_order_relaxed);
  if (c->rt.stopPlayer) c->rt.stopPlayer(c->rt);
  return c->interactive != 0;
}

// A write on standard output failed: the run stops, as on Ctrl+C, and the
// process then ends with the failure.
void onOutputFailure() {
  Context* c = gConsoleContext.load();
  if (!c) return;
  c->rt.stop.store(1, std::memory_order_relaxed);
  if (c->rt.stopPlayer) c->rt.stopPlayer(c->rt);
}

// Before the process ends on Ctrl+C, SIGTERM or SIGHUP: the recordings
// are written as they stand.
void onInterruptEnd() {
  Context* c = gConsoleContext.load();
  if (c && c->rt.silenceMusic) c->rt.silenceMusic(c->rt);
  if (c && c->rt.endRecordings) c->rt.endRecordings(c->rt);
}

bool startsWith(const char* line, const char* prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

void runFile(Context& c, const char* path) {
  char* text = readFile(path);
  if (text) compiler::compileAndRun(c.session, text, true, path);
}

void setPrintLimit(Context& c, const char* text) {
  double limit = readReal(text);
  c.rt.printLimit = (limit > 60000 || !(limit > 0)) ? -1 : int(limit);
}

}  // namespace

void prepare(Context& c, int argc, char** argv) {
  seedRandom(c.rt, int32_t(std::time(nullptr)));
  c.rt.runtime = RuntimeContext{defaultMemory(), argc, argv};
  compiler::seedTokens(c.session);
  std::string prelude = kPrelude;
  compiler::compileAndRun(c.session, prelude.data(), false);
}

namespace {

enum class Command { Run, Exit, Casm, Start, System, Native, New, PrintLimit, Source };

// The command a line is, by the tests in the prompt's order; Source for
// anything else.
Command commandOf(const char* line) {
  if (startsWith(line, "run ") || startsWith(line, "RUN ")) return Command::Run;
  if (std::strcmp(line, "exit") == 0 || std::strcmp(line, "EXIT") == 0) return Command::Exit;
  if (startsWith(line, "casm ")) return Command::Casm;
  if (line[0] == '$' && line[1] == '$') return Command::Start;
  if (line[0] == '$') return Command::System;
  if (line[0] == '!') return Command::Native;
  if (startsWith(line, "new ") || startsWith(line, "NEW ")) return Command::New;
  if (startsWith(line, "prlimit ") || startsWith(line, "PRLIMIT ")) return Command::PrintLimit;
  return Command::Source;
}

}  // namespace

bool isSourceText(const char* line) { return commandOf(line) == Command::Source; }

bool handleLine(Context& c, char* line, bool allowProcesses) {
  switch (commandOf(line)) {
    case Command::Run:
      if (allowProcesses) runFile(c, line + 4);
      break;
    case Command::Exit:
      return false;
    case Command::Casm: {
      // Any non-zero number turns listing on, also one beyond 32 bits.
      c.machine.casm = readInteger(line + 5, 0);
      break;
    }
    case Command::Start:
      if (allowProcesses) platform::startCommand(line + 2);
      break;
    case Command::System:
      if (allowProcesses) platform::runCommand(line + 1);
      break;
    case Command::Native:
      // "!run path" builds a file; any other "!" line is a one-line program,
      // "!run" without its space included.
      if (!allowProcesses) break;
      if (startsWith(line, "!run ") || startsWith(line, "!RUN "))
        translator::ecRunFile(&c.rt.runtime, translator::ecFindSupport(c.rt.printLimit), line + 5);
      else
        translator::ecRunLine(&c.rt.runtime, translator::ecFindSupport(c.rt.printLimit), line + 1);
      break;
    case Command::New:
      // Only a name not in use gets a file: an existing file, or a link,
      // is left as it is.
      if (allowProcesses && !platform::fileRefused(line + 4)) {
        bool exists = false;
        if (FILE* f = platform::createNewFile(line + 4, &exists)) std::fclose(f);
      }
      break;
    case Command::PrintLimit:
      setPrintLimit(c, line + 8);
      break;
    case Command::Source:
      compiler::compileAndRun(c.session, line, false);
      break;
  }
  return true;
}

int main(int argc, char** argv) {
  platform::prepareStandardStreams(onOutputFailure);
  if (argc >= 2 && std::strcmp(argv[1], "--watch") == 0) {
    if (argc != 3) {
      std::printf("usage: qm4 --watch FILE\n");
      return 2;
    }
    platform::installInterruptHandler(onCtrlC, onInterruptEnd);
    return watch(argv[2], gConsoleContext);
  }
  if (int status = handleOptions(argc, argv); status >= 0) return status;
  // The process's one context lives until the process ends.
  Context* c = new Context;
  gConsoleContext.store(c);
  prepare(*c, argc, argv);
  // A person at the terminal is told where and why a text did not compile.
  c->session.explain = platform::consoleIsTerminal();
  platform::installInterruptHandler(onCtrlC, onInterruptEnd);
  if (argc >= 2) {
    char* text = readFile(argv[1]);
    int status = compiler::compileAndRun(c->session, text, true, argv[1]);
    // A program stopped by a run error failed as well.
    if (status == 0 && c->rt.faulted) status = 1;
    endProcess(c->rt, status);
  }
  c->interactive = 1;
  if (platform::consoleIsTerminal()) {
    runTerminal(*c);
    endProcess(c->rt, 0);
  }
  static char line[kLineBytes];
  for (;;) {
    std::fputs("\nQM4>", stdout);
    std::fflush(stdout);
    std::clearerr(stdout);
    if (platform::outputError()) break;
    platform::ReadResult got = platform::readLine(line, kLineBytes);
    // Ctrl+C at the prompt: nothing is running, so just prompt again.
    if (got == platform::ReadResult::Interrupted) continue;
    // The end of input ends the shell as "exit" does.
    if (got == platform::ReadResult::End) break;
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = 0;
    if (!handleLine(*c, line) || platform::outputError()) break;
  }
  endProcess(c->rt, 0);
}

}  // namespace qm4::shell
