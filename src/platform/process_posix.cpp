// The host layer on POSIX for the native build: the search path, the files
// it checks, the programs it starts (directly, never through a shell), the
// lock of the build folder, the environment handed to built programs and
// how they ended.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. startProgram passes it to the spawn call, so what
// setEnvironment has set by then reaches the child.
extern char** environ;

#include "platform/platform.h"

namespace qm4::platform {

// A status of -1 is no wait status but what waitProgram and runProgram return on failure, so it is
// sorted out before the macros read it. A program that exits by itself gives 0 whatever its exit
// code.
int endingSignal(int status) {
  if (status == -1) return 0;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

const char* signalName(int signalNumber) {
  struct Name {
    int number;
    const char* name;
  };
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
  // An unset PATH falls back to the two usual folders; one that is set but empty counts as a
  // single empty entry, the current folder.
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  for (;;) {
    size_t colon = dirs.find(':', at);
    // An empty entry means the current folder. With "/usr/bin::/opt" the first colon is at 8,
    // giving "/usr/bin"; the next search starts at 9 and finds a colon there, giving "" and so
    // "."; from 10 no colon is left, so "/opt" is the last entry tried.
    std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    // Folders usually carry execute permission too, so the regular file test keeps a folder of
    // that name from matching.
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
      return true;
    if (colon == std::string::npos) return false;
    at = colon + 1;
  }
}

int startProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> words;
  // The pointers lead into the strings of argv, which must stay unchanged until the spawn call
  // returns; the call takes char* but does not write through them.
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  // The child starts with every signal at its default and none blocked,
  // whatever this process ignores or holds back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t process = -1;
  const bool searched = argv[0].find('/') == std::string::npos;
  // Text still buffered here would otherwise appear after the output of the program.
  std::fflush(stdout);
  std::fflush(stderr);
  giveBackInput();
  int failed = searched ? posix_spawnp(&process, words[0], nullptr, &attributes, words.data(), environ)
                        : posix_spawn(&process, words[0], nullptr, &attributes, words.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0].c_str());
    return -1;
  }
  return int(process);
}

int waitProgram(int process) {
  // To waitpid, -1 means any child and 0 any child of the process group, so a failed start must
  // not get that far.
  if (process <= 0) return -1;
  // As a shell's caller does, this process lets Ctrl+C pass to the program.
  struct sigaction ignore {}, oldInterrupt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInterrupt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  int status = -1;
  while (waitpid(pid_t(process), &status, 0) < 0) {
    // A signal that interrupts the wait only restarts it; any other error, such as no such child,
    // gives -1.
    if (errno != EINTR) {
      status = -1;
      break;
    }
  }
  sigaction(SIGINT, &oldInterrupt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return status;
}

int runProgram(const std::vector<std::string>& argv) {
  int process = startProgram(argv);
  return process < 0 ? -1 : waitProgram(process);
}

FolderLock::FolderLock(const char* path) {
  constexpr int kRetryMs = 10;
  // A folder that cannot be opened or locked is used unlocked: whatever
  // follows fails there or works alone.
  held_ = true;
  // The lock belongs to the open file, not to the process: a started program that inherited the
  // descriptor would keep the folder locked after the destructor closed it here, hence O_CLOEXEC.
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const unsigned seen = interruptCount();
  for (;;) {
    // The lock is polled instead of waited for in the kernel, so that the loop can look at the
    // interrupt count between tries.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) break;  // a file system without locks
    if (interruptCount() != seen) {
      close(fd);
      // fd_ is still -1 here, so the destructor does not close the descriptor a second time.
      held_ = false;
      return;
    }
    sleepMilliseconds(kRetryMs);
  }
  fd_ = fd;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the lock
}

std::string makeTemporaryFolder(const std::string& prefix) {
  // mkdtemp needs the six X at the end and overwrites them in place, so name holds the real path
  // afterwards.
  std::string name = prefix + "XXXXXX";
  return mkdtemp(name.data()) ? name : std::string();
}

void removeTemporaryFolder(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // unlink does not remove a subfolder; if there is one, the rmdir below fails and the folder
      // stays.
      if (name != "." && name != "..") unlink((path + "/" + name).c_str());
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

bool renameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void removeFile(const std::string& path) { unlink(path.c_str()); }

bool readRegularFile(const char* path, size_t limit, std::string& bytes) {
  bytes.clear();
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang before fstat could reject it.
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The check is made on the open descriptor, so it concerns the very file that is read. A file
  // larger than limit is refused whole, with bytes left empty, not cut short.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= limit;
  if (ok) {
    bytes.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    // If the file shrank after fstat, read gives 0 early; this cuts off the zero bytes that were
    // never filled.
    bytes.resize(done);
  }
  close(fd);
  return ok;
}

bool isFile(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0;
}

std::string executableDirectory() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  // readlink writes no terminating zero, so the length comes from n.
  std::string path(buffer, size_t(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

namespace {
// pthread_create hands over a single pointer, so the function and its argument travel together in
// this struct.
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
  // The address given is the lowest of the stack, just above the guard page. With 4096-byte pages
  // and bytes = 8388608, the mapping is 8392704 long and the stack starts 4096 into it. pthreads
  // adds no guard of its own to a stack supplied by the caller.
  pthread_attr_setstack(&attributes, static_cast<char*>(stack) + guard, bytes);
  ThreadStart start{body, argument};
  pthread_t thread;
  bool started = pthread_create(&thread, &attributes, startThread, &start) == 0;
  pthread_attr_destroy(&attributes);
  // The join must come before munmap and before returning: the thread runs on that mapping and
  // reads start, a local of this function.
  if (started) pthread_join(thread, nullptr);
  munmap(stack, bytes + guard);
  return started;
}

// The pointer leads into the environment itself, so a later setEnvironment of the same name may
// invalidate it; copy the text to keep it.
const char* environment(const char* name) { return std::getenv(name); }

// The 1 makes a new value replace an existing one.
void setEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

}  // namespace qm4::platform
