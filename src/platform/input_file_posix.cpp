// The host layer on POSIX: files read to their end (the interpreter's
// sources and the native build's), where a FIFO without a writer must not
// hold the shell past Ctrl+C. The browser build reads the page's files
// through it too (all regular, so nothing there waits).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace qm4::platform {

namespace {
// How long one step of a wait lasts: Ctrl+C is seen within it.
constexpr int kWaitStepMs = 50;
}  // namespace

InputFile::InputFile(const char* path) : interrupts_(interruptCount()) {
  // Opened without waiting: a FIFO opens at once even before its writer.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return;
  }
  fd_ = fd;
  waits_ = !S_ISREG(st.st_mode);
  if (!waits_) {
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  } else if (!ready()) {
    close(fd_);
    fd_ = -1;
  }
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

// Waits until a read would not block; false on Ctrl+C.
bool InputFile::ready() {
  for (;;) {
    struct pollfd p {fd_, POLLIN, 0};
    if (poll(&p, 1, kWaitStepMs) > 0) return true;
    if (interruptCount() != interrupts_) return false;
  }
}

size_t InputFile::read(char* buffer, size_t size, bool* failed) {
  *failed = false;
  size_t done = 0;
  while (fd_ >= 0 && done < size) {
    ssize_t n = ::read(fd_, buffer + done, size - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (waits_ && errno == EAGAIN) {
      if (!ready()) break;
      continue;
    }
    *failed = true;
    break;
  }
  return done;
}

}  // namespace qm4::platform
