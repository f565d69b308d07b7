// The program's clock on every host: the clock installed over the host's
// own (hostClock), and the program's sleeps on it.
#include <atomic>

#include "platform/platform.h"

namespace qm4::platform {

namespace {

std::atomic<ProgramClock*> installed{nullptr};

bool stopSet(const void* flag) {
  return static_cast<const std::atomic<int>*>(flag)->load(std::memory_order_relaxed) != 0;
}

struct StateWatch {
  const std::atomic<uint8_t>* state;
  uint8_t whileValue;
};
bool stateLeft(const void* watch) {
  auto* w = static_cast<const StateWatch*>(watch);
  return w->state->load() != w->whileValue;
}

}  // namespace

ProgramClock& programClock() {
  if (ProgramClock* clock = installed.load()) return *clock;
  return hostClock();
}

void setProgramClock(ProgramClock* clock) { installed.store(clock); }

void programSleep(int milliseconds, const std::atomic<int>* stop) {
  programClock().sleep(milliseconds, stop ? stopSet : nullptr, stop);
}

void programSleepWhile(int64_t milliseconds, const std::atomic<uint8_t>& state, uint8_t whileValue) {
  if (state.load() != whileValue) return;
  StateWatch watch{&state, whileValue};
  programClock().sleep(milliseconds, stateLeft, &watch);
}

}  // namespace qm4::platform
