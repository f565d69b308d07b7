// The host layer on POSIX for the native build: the search path, the files
// it checks, the environment handed to built programs and how they ended.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace qm4::platform {

int endingSignal(int status) {
  // A status of -1 is no wait status, so it is not decoded and counts as no signal.
  if (status == -1) return 0;
  // On Linux a raw status of 11 gives 11, while a shell that itself exits with code 139 (raw
  // 35584) ended normally and gives 0.
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

const char* signalName(int signalNumber) {
  struct Name {
    int number;
    const char* name;
  };
  // Keyed by the host's own constants, since some signal numbers differ between systems.
  static constexpr Name kNames[] = {
      {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
      {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
      {SIGKILL, "SIGKILL"}, {SIGSEGV, "SIGSEGV"}, {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},
      {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"},
  };
  for (const Name& n : kNames)
    if (n.number == signalNumber) return n.name;
  return nullptr;
}

bool findProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  for (;;) {
    size_t colon = dirs.find(':', at);
    // The last entry has no colon after it and runs to the end: "/bin::/usr" gives "/bin", "" and
    // "/usr".
    std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    // An empty entry in the search path means the current directory.
    std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    // Directories usually carry the execute bit too, so the regular-file test is needed; stat
    // follows symbolic links.
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
      return true;
    if (colon == std::string::npos) return false;
    at = colon + 1;
  }
}

bool isFile(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0;
}

std::string executableDirectory() {
  char buffer[4096];
  // readlink adds no terminating zero, so the string is built from the returned count.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string path(buffer, size_t(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

namespace {
// pthread_create passes a single pointer, so the function and its argument travel together.
struct ThreadStart {
  void (*body)(void*);
  void* argument;
};
void* startThread(void* start) {
  auto* s = static_cast<ThreadStart*>(start);
  s->body(s->argument);
  return nullptr;
}
}  // namespace

bool runWithStack(void (*body)(void*), void* argument, size_t bytes) {
  const size_t guard = size_t(sysconf(_SC_PAGESIZE));
  void* stack = mmap(nullptr, bytes + guard, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return false;
  // The lowest page stays unmapped, so running off the stack faults.
  mprotect(stack, guard, PROT_NONE);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Takes the lowest usable address, not the top, so the stack begins just above the guard page
  // and keeps its full `bytes`.
  pthread_attr_setstack(&attributes, static_cast<char*>(stack) + guard, bytes);
  ThreadStart start{body, argument};
  pthread_t thread;
  bool started = pthread_create(&thread, &attributes, startThread, &start) == 0;
  pthread_attr_destroy(&attributes);
  // The join also keeps `start`, a local that the thread reads, alive long enough.
  if (started) pthread_join(thread, nullptr);
  // Only after the join, since the thread runs on this memory; a failed start releases it too.
  munmap(stack, bytes + guard);
  return started;
}

// The pointer leads into the environment itself, so a later setEnvironment of the same name may
// invalidate it.
const char* environment(const char* name) { return std::getenv(name); }

// The 1 makes setenv replace an existing value.
void setEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

}  // namespace qm4::platform
