// What the fuzz targets share: an interpreter state prepared as at start-up
// whose capacity ends are observed instead of ending the process, an
// instruction budget so endless loops end, and the inputs kept away from the
// built-ins that wait on devices or reach outside the process.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "compiler/compiler.h"
#include "shell/shell.h"

namespace qm4::fuzz {

// Instructions one run may execute before it is ended.
inline constexpr int64_t kInstructionBudget = 50000;

// Fresh state for one input: tokens seeded, prelude run.
inline std::unique_ptr<Context> freshContext() {
  auto c = std::make_unique<Context>();
  c->onCapacityExhausted = [](const char* message) { throw CapacityExhausted{message}; };
  c->instructionBudget = kInstructionBudget;
  shell::prepare(*c, 0, nullptr);
  return c;
}

// Built-ins whose work is waiting (for time, music or a window) or touching
// the desktop, files and devices: an input that names one is skipped, since
// a run of it measures the device, not the interpreter.
inline bool namesDeviceBuiltin(std::string_view text) {
  static constexpr const char* kNames[] = {
      "aOpenWin", "window", "WINDOW", "AWin_close", "aWait", "aInkey", "aOpenPlay16",
      "APlay_run", "play", "PLAY", "PICTURE", "WINPOS", "WINSIZ", "CLS",
  };
  for (const char* name : kNames)
    if (text.find(name) != std::string_view::npos) return true;
  return false;
}

// Standard input is empty for every run, so aInput never waits.
inline void detachInput() {
  if (!std::freopen("/dev/null", "r", stdin)) std::perror("/dev/null");
}

}  // namespace qm4::fuzz
