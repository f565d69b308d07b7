// The host layer on POSIX: SIGINT for the console's Ctrl+C, /bin/sh for the
// system command interpreter.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace qm4::platform {

namespace {

bool (*gInterruptHandler)() = nullptr;

void onInterrupt(int signalNumber) {
  if (gInterruptHandler && gInterruptHandler()) return;
  // Not handled: end as an unhandled Ctrl+C ends a process.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

void installInterruptHandler(bool (*handler)()) {
  gInterruptHandler = handler;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a console read waiting for input returns
  sigaction(SIGINT, &action, nullptr);
}

int runCommand(const char* command) {
  std::fflush(stdout);
  return std::system(command);
}

void startCommand(const char* command) {
  std::fflush(stdout);
  if (std::string(command).find_first_not_of(" \t") == std::string::npos) return;
  // The shell puts the command in the background and returns at once; its
  // input is detached so it cannot compete with the prompt for it.
  std::string line = "(\n";
  line += command;
  line += "\n) </dev/null &";
  std::system(line.c_str());
}

}  // namespace qm4::platform
