// The host layer on POSIX: the console on standard input and output, SIGINT
// for Ctrl+C, /bin/sh for the system command interpreter, sleeping, memory
// reservation, the environment and exclusive file creation.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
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

// A stopped sleep notices the flag within this many milliseconds.
constexpr int kStopPollMs = 16;

void sleepExactly(int milliseconds) {
  struct timespec t {
    milliseconds / 1000, long(milliseconds % 1000) * 1000000L
  };
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool inputIsTerminal() { return isatty(STDIN_FILENO) != 0; }
bool outputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

ReadResult readLine(char* buffer, int size) {
  buffer[0] = 0;
  if (std::fgets(buffer, size, stdin)) return ReadResult::Line;
  if (std::ferror(stdin) && errno == EINTR) {
    std::clearerr(stdin);
    return ReadResult::Interrupted;
  }
  return ReadResult::End;
}

int readChar() { return std::getchar(); }
void unreadChar(int ch) {
  if (ch != EOF) std::ungetc(ch, stdin);
}
void clearInputEnd() { std::clearerr(stdin); }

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

int processId() { return int(getpid()); }

void sleepMilliseconds(int milliseconds, const std::atomic<int>* stop) {
  if (milliseconds <= 0) {
    sched_yield();
    return;
  }
  if (!stop) {
    sleepExactly(milliseconds);
    return;
  }
  while (milliseconds > 0 && !stop->load(std::memory_order_relaxed)) {
    int piece = milliseconds < kStopPollMs ? milliseconds : kStopPollMs;
    sleepExactly(piece);
    milliseconds -= piece;
  }
}

void* reserveAddressSpace(uint64_t bytes) {
  void* p = mmap(nullptr, size_t(bytes), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool commitMemory(void* at, uint64_t bytes) {
  return mprotect(at, size_t(bytes), PROT_READ | PROT_WRITE) == 0;
}

void releaseAddressSpace(void* at, uint64_t bytes) { munmap(at, size_t(bytes)); }

std::string currentDirectory() {
  std::string out;
  if (char* cwd = getcwd(nullptr, 0)) {
    out = cwd;
    std::free(cwd);
  }
  return out;
}

bool replaceFile(const std::string& path, const void* bytes, size_t size) {
  const std::string temporary = path + ".tmp";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* data = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  bool ok = done == size;
  ok = close(fd) == 0 && ok;
  if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

FILE* createNewFile(const std::string& path, bool* exists) {
  *exists = false;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) {
    *exists = errno == EEXIST;
    return nullptr;
  }
  FILE* file = fdopen(fd, "wb");
  if (!file) close(fd);
  return file;
}

}  // namespace qm4::platform
