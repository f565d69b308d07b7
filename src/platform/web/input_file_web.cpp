// Files read to their end in the browser: the page's in-memory files, which
// are all regular, so nothing waits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace qm4::platform {

InputFile::InputFile(const char* path) : interrupts_(interruptCount()) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return;
  }
  fd_ = fd;
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

// Nothing in the page waits: every file is regular.
bool InputFile::ready() { return !waits_; }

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
    *failed = true;
    break;
  }
  return done;
}

}  // namespace qm4::platform
