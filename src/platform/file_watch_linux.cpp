// Watching a source file for saves through inotify on its folder: editors
// often save by writing a new file and renaming it over the old one, which
// a watch on the file itself would lose.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace qm4::platform {

namespace {

constexpr uint32_t kSaveEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY;

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

FileWatch::FileWatch(const std::string& path) : name_(nameOf(path)) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0 && inotify_add_watch(fd_, folderOf(path).c_str(), kSaveEvents) < 0) {
    close(fd_);
    fd_ = -1;
  }
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) close(fd_);
}

// Reads what is queued; true when an event names the watched file.
bool FileWatch::drain() {
  alignas(inotify_event) char buffer[4096];
  bool saved = false;
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return saved;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name_ == event->name) saved = true;
      at += ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
    }
  }
}

bool FileWatch::waitForSave(int quietMs, int longestMs) {
  if (fd_ < 0) return false;
  using Clock = std::chrono::steady_clock;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, -1);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && drain()) break;
  }
  // A save is often several writes, or a write and a rename: wait until
  // the folder has been quiet for a moment, but not longer than `longestMs`.
  const auto end = Clock::now() + std::chrono::milliseconds(longestMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return true;
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, int(left < quietMs ? left : quietMs));
    if (ready == 0) return true;
    if (ready > 0) drain();
  }
}

}  // namespace qm4::platform
