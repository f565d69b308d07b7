// Fuzz target: lines typed at a terminal, where a line that leaves a block
// open is continued by the lines after it and compiled with them as one
// text whose errors are told with their lines, places and reasons; and the
// completion of each line. The commands that start other programs or touch
// files are left out.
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
  // Errors are told as a person at the terminal is told them.
  c->session.explain = true;
  qm4::shell::BlockContinuation blocks(false);
  try {
    size_t at = 0;
    while (at < size) {
      size_t end = input.find('\n', at);
      if (end == std::string_view::npos) end = size;
      std::string line(input.substr(at, end - at));
      at = end + 1;
      // What Tab would offer at the end of the line.
      size_t start = 0;
      qm4::shell::completionsFor(*c, line, start);
      // Native builds start the C compiler.
      if (!line.empty() && line[0] == '!') continue;
      if (!qm4::shell::feedTypedLine(*c, blocks, line)) break;
    }
  } catch (const qm4::CapacityExhausted&) {
    // The process would end here with status 1.
  }
  return 0;
}
