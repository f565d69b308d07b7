// The host layer on POSIX: /bin/sh for the system command interpreter,
// sleeping, memory reservation, the environment, and files made fresh or
// created exclusively.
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
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace qm4::platform {

namespace {

// A stopped sleep notices the flag within this many milliseconds.
constexpr int kStopPollMs = 16;
// Links followed from a history's path to its file, as the kernel would.
constexpr int kMaxLinkHops = 40;
// Names tried for a temporary before the folder counts as unwritable.
constexpr int kTemporaryTries = 100;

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

namespace {

// Where a symbolic link chain at `path` ends: the path itself when it is no
// link, else the file the last link names (which need not exist yet).
bool linkTarget(const std::string& path, std::string* target, std::string* error) {
  std::string at = path;
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    struct stat info {};
    if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      *target = at;
      return true;
    }
    std::string named(size_t(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
    ssize_t n = readlink(at.c_str(), named.data(), named.size());
    if (n < 0 || size_t(n) >= named.size()) break;
    named.resize(size_t(n));
    if (named.empty()) break;
    if (named[0] != '/') {
      const size_t slash = at.rfind('/');
      if (slash != std::string::npos) named = at.substr(0, slash + 1) + named;
    }
    at = named;
  }
  if (error) *error = "too many levels of symbolic links";
  return false;
}

// A name beside `path` that is not in use yet, opened exclusively.
int createTemporary(const std::string& path, const FreshFile& how, std::string* temporary) {
  static std::atomic<unsigned> counter{0};
  for (int tries = 0; tries < kTemporaryTries; ++tries) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long salt =
        (unsigned long long)now.tv_nsec * 2654435761ULL ^ counter.fetch_add(1) * 40503ULL;
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%d.%06llx.tmp", int(getpid()), salt & 0xffffff);
    *temporary = path + suffix;
    int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode_t(how.mode));
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool writeFileFresh(const std::string& path,
                    const std::function<bool(std::FILE* file, const std::string& temporary)>& fill,
                    std::string* error, const FreshFile& how) {
  std::string target = path;
  if (how.keepLink && !linkTarget(path, &target, error)) return false;
  std::string temporary;
  int fd = createTemporary(target, how, &temporary);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    if (error) *error = std::strerror(errno);
    close(fd);
    unlink(temporary.c_str());
    return false;
  }
  errno = 0;
  bool ok = fill(file, temporary);
  int failure = errno;
  if (std::fflush(file) != 0 || std::ferror(file)) ok = false, failure = errno;
  if (ok && how.durable && fsync(fileno(file)) != 0) ok = false, failure = errno;
  if (std::fclose(file) != 0 && ok) ok = false, failure = errno;
  if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) ok = false, failure = errno;
  if (!ok) {
    if (error) *error = failure ? std::strerror(failure) : "not written";
    unlink(temporary.c_str());
  }
  return ok;
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool fileRefused(const char*) { return false; }

FILE* createNewFile(const std::string& path, bool* exists) {
  *exists = false;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *exists = errno == EEXIST;
    return nullptr;
  }
  FILE* file = fdopen(fd, "wb");
  if (!file) close(fd);
  return file;
}

}  // namespace qm4::platform
