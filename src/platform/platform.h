// The host layer: console interrupts, the system command interpreter,
// sleeping and watching a file for saves. Nothing here knows the
// interpreter; it only calls back.
#pragma once

#include <string>

namespace qm4::platform {

// Installs `handler` for Ctrl+C (SIGINT). The handler runs in signal context
// and may only store to atomics; when it returns false the process ends as
// an unhandled Ctrl+C would. Reads blocked on the console are interrupted.
void installInterruptHandler(bool (*handler)());

// Runs a command line through the system shell and waits for it; returns
// its exit status.
int runCommand(const char* command);

// Starts a command line through the system shell without waiting for it.
void startCommand(const char* command);

// Watches a file for saves, through its folder, so that a save that writes
// a new file and renames it over the old one is seen as well.
class FileWatch {
 public:
  explicit FileWatch(const std::string& path);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
  bool watching() const { return fd_ >= 0; }
  // Blocks until the file is written, created or renamed into place, then
  // until nothing more happened to it for `quietMs`, at most `longestMs`
  // after the first change. False when the folder cannot be watched.
  bool waitForSave(int quietMs, int longestMs);

 private:
  bool drain();
  int fd_ = -1;
  std::string name_;
};

}  // namespace qm4::platform
