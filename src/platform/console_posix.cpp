// The host layer on POSIX: SIGINT for the console's Ctrl+C, /bin/sh for the
// system command interpreter.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace qm4::platform {

namespace {

bool (*gInterruptHandler)() = nullptr;
std::atomic<unsigned> gInterrupts{0};
int gEndPipe[2] = {-1, -1};

// Ends the process as an unhandled Ctrl+C does, after writing out what the
// program printed so far: standard output may hold text in its buffer (a
// file or a pipe is written in blocks). The signal handler cannot flush it
// safely, so it wakes this thread, which never runs the handler itself. The
// buffer's lock is taken with a time limit: a writer stuck on a full pipe
// must not keep the process alive. The lock stays held, so nothing is
// printed between the flush and the end.
void endOnInterrupt() {
  char byte;
  while (read(gEndPipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  for (int tries = 0; tries < 1000; ++tries) {
    if (ftrylockfile(stdout) == 0) {
      fflush_unlocked(stdout);
      break;
    }
    usleep(1000);
  }
  signal(SIGINT, SIG_DFL);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  raise(SIGINT);
}

void onInterrupt(int signalNumber) {
  gInterrupts.fetch_add(1, std::memory_order_relaxed);
  if (gInterruptHandler && gInterruptHandler()) return;
  // Not handled: end as an unhandled Ctrl+C ends a process, through the
  // thread above; this thread waits for that end and goes no further.
  if (gEndPipe[1] >= 0) {
    char byte = 1;
    if (write(gEndPipe[1], &byte, 1) == 1) {
      for (;;) pause();
    }
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

}  // namespace

void installInterruptHandler(bool (*handler)()) {
  gInterruptHandler = handler;
  if (gEndPipe[0] < 0 && pipe2(gEndPipe, O_CLOEXEC) == 0) {
    // The thread starts with Ctrl+C blocked, so the handler never runs on it.
    sigset_t interrupt, previous;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
    std::thread(endOnInterrupt).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a console read waiting for input returns
  sigaction(SIGINT, &action, nullptr);
}

unsigned interruptCount() { return gInterrupts.load(std::memory_order_relaxed); }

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

bool isDirectory(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace qm4::platform
