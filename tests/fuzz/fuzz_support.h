// What the fuzz targets share: an interpreter state prepared as at start-up
// whose capacity ends are observed instead of ending the process, an
// instruction budget so endless loops end, windows without a display whose
// pauses take no time, and the inputs kept away from the built-ins that wait
// on devices or reach outside the process.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "compiler/compiler.h"
#include "shell/shell.h"
#include "window/window.h"

namespace qm4::fuzz {

// Instructions one run may execute before it is ended.
inline constexpr int64_t kInstructionBudget = 50000;

// A run may be short in instructions and long in time: a loop of printf
// calls, each writing two gigabytes of padding. Past this much time per
// input the watchdog ends the runs as Ctrl+C would.
inline constexpr auto kTimePerInput = std::chrono::seconds(3);

// Sets the stop flag of the context being fuzzed once its time is up, and
// again on every tick after that, since each run clears the flag at its start.
class Watchdog {
 public:
  static Watchdog& instance() {
    static Watchdog* w = new Watchdog;  // lives as long as the process
    return *w;
  }
  void arm(Context* c) {
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = c;
    deadline_ = std::chrono::steady_clock::now() + kTimePerInput;
  }
  void disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    current_ = nullptr;
  }

 private:
  Watchdog() {
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(mutex_);
        if (current_ && std::chrono::steady_clock::now() > deadline_) current_->rt.stop.store(1);
      }
    }).detach();
  }
  std::mutex mutex_;
  Context* current_ = nullptr;
  std::chrono::steady_clock::time_point deadline_;
};

// Keeps the watchdog on one context for as long as it lives.
struct WatchedRun {
  explicit WatchedRun(Context& c) { Watchdog::instance().arm(&c); }
  ~WatchedRun() { Watchdog::instance().disarm(); }
};

// Fresh state for one input: tokens seeded, prelude run.
inline std::unique_ptr<Context> freshContext() {
  auto c = std::make_unique<Context>();
  c->rt.onCapacityExhausted = [](const char* message) { throw CapacityExhausted{message}; };
  c->machine.instructionBudget = kInstructionBudget;
  // Windows are drawn into and read back as on a machine without a display;
  // their pauses (after an open, in aWait) would only slow the fuzzer.
  window::configure(c->rt, window::Options{true, [](int32_t) {}, nullptr, nullptr});
  shell::prepare(*c, 0, nullptr);
  return c;
}

// Built-ins whose work is waiting for music or touching the desktop, files
// and devices: an input that names one is skipped, since a run of it
// measures the device, not the interpreter. (The music parser has a target
// of its own.)
inline bool namesDeviceBuiltin(std::string_view text) {
  static constexpr const char* kNames[] = {
      "aOpenPlay16", "APlay_run", "play", "PLAY", "PICTURE", "WINPOS", "WINSIZ", "CLS",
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
