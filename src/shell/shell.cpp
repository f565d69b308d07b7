// Start-up and the command loop: prepares the process state, runs a file in
// batch mode or reads lines at the prompt, and turns Ctrl+C into a request
// to stop the running program.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "compiler/compiler.h"
#include "platform/platform.h"
#include "shell/shell.h"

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
  c->stop.store(1, std::memory_order_relaxed);
  if (c->stopPlayer) c->stopPlayer(*c);
  return c->interactive != 0;
}

bool startsWith(const char* line, const char* prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

void runFile(Context& c, const char* path) {
  char* text = readFile(path);
  if (text) compiler::compileAndRun(c, text, true, path);
}

void setPrintLimit(Context& c, const char* text) {
  double limit = readReal(text);
  c.printLimit = (limit > 60000 || !(limit > 0)) ? -1 : int(limit);
}

}  // namespace

void prepare(Context& c, int argc, char** argv) {
  seedRandom(c, int32_t(std::time(nullptr)));
  c.runtime = RuntimeContext{defaultMemory(), argc, argv};
  compiler::seedTokens(c);
  std::string prelude = kPrelude;
  compiler::compileAndRun(c, prelude.data(), false);
}

bool isSourceText(const char* line) {
  return !(startsWith(line, "run ") || startsWith(line, "RUN ") || std::strcmp(line, "exit") == 0 ||
           std::strcmp(line, "EXIT") == 0 || startsWith(line, "casm ") || line[0] == '$' ||
           line[0] == '!' || startsWith(line, "new ") || startsWith(line, "NEW ") ||
           startsWith(line, "prlimit ") || startsWith(line, "PRLIMIT "));
}

bool handleLine(Context& c, char* line, bool allowProcesses) {
  if (startsWith(line, "run ") || startsWith(line, "RUN ")) {
    if (allowProcesses) runFile(c, line + 4);
  } else if (std::strcmp(line, "exit") == 0 || std::strcmp(line, "EXIT") == 0) {
    return false;
  } else if (startsWith(line, "casm ")) {
    // Any non-zero number turns listing on, also one beyond 32 bits.
    c.casm = readInteger(line + 5, 0);
  } else if (line[0] == '$' && line[1] == '$') {
    if (allowProcesses) platform::startCommand(line + 2);
  } else if (line[0] == '$') {
    if (allowProcesses) platform::runCommand(line + 1);
  } else if (startsWith(line, "!run ") || startsWith(line, "!RUN ") || line[0] == '!') {
    std::printf("native builds are not available yet\n");
  } else if (startsWith(line, "new ") || startsWith(line, "NEW ")) {
    if (allowProcesses) {
      if (FILE* f = std::fopen(line + 4, "ab")) std::fclose(f);
    }
  } else if (startsWith(line, "prlimit ") || startsWith(line, "PRLIMIT ")) {
    setPrintLimit(c, line + 8);
  } else {
    compiler::compileAndRun(c, line, false);
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--watch") == 0) {
    if (argc != 3) {
      std::printf("usage: qm4 --watch FILE\n");
      return 2;
    }
    platform::installInterruptHandler(onCtrlC);
    return watch(argv[2], gConsoleContext);
  }
  if (int status = handleOptions(argc, argv); status >= 0) return status;
  // The process's one context lives until the process ends.
  Context* c = new Context;
  gConsoleContext.store(c);
  prepare(*c, argc, argv);
  platform::installInterruptHandler(onCtrlC);
  if (argc >= 2) {
    char* text = readFile(argv[1]);
    int status = compiler::compileAndRun(*c, text, true, argv[1]);
    // A program stopped by a run error failed as well.
    if (status == 0 && c->runFailed) status = 1;
    endProcess(*c, status);
  }
  c->interactive = 1;
  if (platform::consoleIsTerminal()) {
    runTerminal(*c);
    endProcess(*c, 0);
  }
  static char line[kLineBytes];
  for (;;) {
    std::fputs("\nQM4>", stdout);
    std::fflush(stdout);
    std::clearerr(stdout);
    line[0] = 0;
    if (!std::fgets(line, kLineBytes, stdin)) {
      if (std::ferror(stdin) && errno == EINTR) {
        // Ctrl+C at the prompt: nothing is running, so just prompt again.
        std::clearerr(stdin);
        continue;
      }
      break;  // end of input ends the shell as "exit" does
    }
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = 0;
    if (!handleLine(*c, line)) break;
  }
  endProcess(*c, 0);
}

}  // namespace qm4::shell
