// Fuzz target: a stream of lines through the interactive shell's line
// handling, read in pieces as the prompt loop reads them. The commands that
// start other programs or touch files are left out.
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qm4::fuzz::detachInput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (qm4::fuzz::namesDeviceBuiltin(input)) return -1;
  auto c = qm4::fuzz::freshContext();
  qm4::fuzz::WatchedRun watched(*c);
  c->interactive = 1;
  static char line[qm4::kLineBytes];
  size_t at = 0;
  try {
    while (at < size) {
      // One read: up to the newline, at most kLineBytes - 1 bytes.
      size_t n = 0;
      while (at + n < size && n < size_t(qm4::kLineBytes - 1)) {
        if (input[at + n++] == '\n') break;
      }
      std::memcpy(line, data + at, n);
      line[n] = 0;
      at += n;
      size_t length = std::strlen(line);
      if (length > 0 && line[length - 1] == '\n') line[length - 1] = 0;
      // Native builds start the C compiler.
      if (line[0] == '!') continue;
      if (!qm4::shell::handleLine(*c, line, false)) break;
    }
  } catch (const qm4::CapacityExhausted&) {
    // The process would end here with status 1.
  }
  return 0;
}
