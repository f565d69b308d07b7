// The host layer on POSIX: /bin/sh for the system command interpreter,
// sleeping, memory reservation, the environment and exclusive file creation.
// The console and Ctrl+C are in console_posix.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "platform/platform.h"

namespace qm4::platform {

namespace {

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

std::vector<std::string> directoryEntries(const std::string& path) {
  std::vector<std::string> names;
  std::string folder = path.empty() ? "." : path;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string full = folder + "/" + name;
    if (isDirectory(full.c_str())) name += '/';
    names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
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

bool lockWithin(std::mutex& lock, int milliseconds) {
  for (int waited = 0;; ++waited) {
    if (lock.try_lock()) return true;
    if (waited >= milliseconds) return false;
    sleepExactly(1);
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

bool fileRefused(const char*) { return false; }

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
