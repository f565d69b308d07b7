// Fuzz target: source text through the whole compile-and-run path, in a
// fresh state per input, with the capacity ends observed; texts of several
// lines have their errors explained as at a terminal.
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qm4::fuzz::detachInput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (qm4::fuzz::namesDeviceBuiltin(text)) return -1;
  auto c = qm4::fuzz::freshContext();
  qm4::fuzz::WatchedRun watched(*c);
  try {
    // Listing mode when the text starts with "#": the same compiler, the
    // other consumer of its code.
    if (!text.empty() && text[0] == '#') c->machine.casm = 1;
    // A text of several lines is also told as a person at a terminal is
    // told its errors: the place, the line, the caret and the reason.
    c->session.explain = qm4::compiler::hasSeveralLines(text.c_str());
    qm4::compiler::compileAndRun(c->session, text.data(), false, "fuzz");
  } catch (const qm4::CapacityExhausted&) {
    // "too many tokens" or "ic buffer full": the process would end here.
  }
  return 0;
}
