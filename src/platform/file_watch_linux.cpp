// Watching a source file for saves through inotify on its folder: editors
// often save by writing a new file and renaming it over the old one, which
// a watch on the file itself would lose. A folder that goes away is looked
// for until it is back.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace qm4::platform {

namespace {

constexpr uint32_t kSaveEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY;
// The folder itself going away ends its watch.
constexpr uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;
// How often a folder that went away is looked for, and how often the folder
// watched is checked to be still the one of its name (a removed folder that
// is still some process's current folder sends no event).
constexpr int kFolderPollMs = 100;
constexpr int kFolderCheckMs = 500;

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const char* a, const char* b) {
  struct stat x {}, y {};
  return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The identity of what `path` names, or 0 when nothing is there.
uint64_t fileIdentity(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return uint64_t(info.st_ino) ^ (uint64_t(info.st_dev) << 40);
}

}  // namespace

FileWatch::FileWatch(const std::string& path)
    : name_(nameOf(path)), folder_(folderOf(path)), path_(path), cwd_(currentDirectory()) {
  // A relative folder is watched by its full name, which names the folder
  // made again after the one there now is removed.
  if (folder_[0] != '/' && !cwd_.empty()) folder_ = folder_ == "." ? cwd_ : cwd_ + "/" + folder_;
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0 && !rewatch()) {
    close(fd_);
    fd_ = -1;
  }
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) close(fd_);
}

bool FileWatch::rewatch() {
  folderIdentity_ = fileIdentity(folder_);
  wd_ = inotify_add_watch(fd_, folder_.c_str(), kSaveEvents | IN_DELETE_SELF | IN_MOVE_SELF);
  return wd_ >= 0;
}

// Reads what is queued; true when an event names the watched file. The
// folder's going away drops its watch.
bool FileWatch::drain() {
  alignas(inotify_event) char buffer[4096];
  bool saved = false;
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return saved;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name_ == event->name) saved = true;
      if (wd_ >= 0 && event->wd == wd_ && (event->mask & kFolderEvents)) {
        if (!(event->mask & IN_IGNORED)) inotify_rm_watch(fd_, wd_);
        wd_ = -1;
      }
      at += ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
    }
  }
}

FileWatch::Event FileWatch::waitForSave(int quietMs, int longestMs) {
  if (fd_ < 0) return Event::Unwatchable;
  using Clock = std::chrono::steady_clock;
  for (;;) {
    if (wd_ < 0) {
      // Gone: look for a folder of its name now and then. One that comes
      // back holding the file brings a save.
      sleepMilliseconds(kFolderPollMs);
      if (!rewatch()) continue;
      drain();  // what the folder's last moments left queued
      if (wd_ < 0) continue;
      // The current folder was the one removed: the new one is entered.
      if (!cwd_.empty() && !sameFile(".", cwd_.c_str()) && sameFile(folder_.c_str(), cwd_.c_str())) {
        int entered = chdir(cwd_.c_str());
        (void)entered;
      }
      if (fileExists(path_)) break;
      continue;
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, kFolderCheckMs);
    if (ready < 0 && errno != EINTR) return Event::Unwatchable;
    if (ready > 0 && drain()) break;
    if (ready == 0 && fileIdentity(folder_) != folderIdentity_) {
      inotify_rm_watch(fd_, wd_);
      wd_ = -1;
    }
    if (wd_ < 0) return Event::FolderGone;
  }
  // A save is often several writes, or a write and a rename: wait until
  // the folder has been quiet for a moment, but not longer than `longestMs`.
  const auto end = Clock::now() + std::chrono::milliseconds(longestMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return Event::Saved;
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, int(left < quietMs ? left : quietMs));
    if (ready == 0) return Event::Saved;
    if (ready > 0) drain();
  }
}

}  // namespace qm4::platform
