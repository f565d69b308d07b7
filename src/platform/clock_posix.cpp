// The program's clock on POSIX: real time on the monotonic clock, or the
// virtual clock of QM4_CLOCK=virtual, which every sleep advances at once.
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace qm4::platform {

namespace {

constexpr const char* kClockVariable = "QM4_CLOCK";
constexpr int64_t kStopSliceMs = 5;  // a real sleep looks at its stop condition this often
constexpr int64_t kNsPerMs = 1000000;

int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000 * kNsPerMs + now.tv_nsec;
}

void sleepUntilNs(int64_t deadline) {
  timespec t{time_t(deadline / (1000 * kNsPerMs)), long(deadline % (1000 * kNsPerMs))};
  // A signal ends the sleep early; the caller looks again.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
}

class RealClock final : public ProgramClock {
 public:
  int64_t milliseconds() override { return monotonicNs() / kNsPerMs; }
  void sleep(int64_t ms, bool (*stopped)(const void*), const void* context) override {
    if (ms <= 0) {
      sched_yield();
      return;
    }
    const int64_t deadline = monotonicNs() + ms * kNsPerMs;
    for (;;) {
      if (stopped && stopped(context)) return;
      const int64_t now = monotonicNs();
      if (now >= deadline) return;
      const int64_t slice = stopped ? kStopSliceMs * kNsPerMs : deadline - now;
      sleepUntilNs(now + slice < deadline ? now + slice : deadline);
    }
  }
  bool isVirtual() const override { return false; }
};

// Starts at 0 and moves only when the program sleeps. Read and advanced
// from the interpreter's thread and read from a window's (F9).
class VirtualClock final : public ProgramClock {
 public:
  int64_t milliseconds() override { return now_.load(std::memory_order_relaxed); }
  void sleep(int64_t ms, bool (*)(const void*), const void*) override {
    if (ms > 0) now_.fetch_add(ms, std::memory_order_relaxed);
  }
  bool isVirtual() const override { return true; }

 private:
  std::atomic<int64_t> now_{0};
};

ProgramClock* chooseClock() {
  static RealClock real;
  static VirtualClock virtualClock;
  const char* name = environment(kClockVariable);
  if (!name || !*name || std::strcmp(name, "real") == 0) return &real;
  if (std::strcmp(name, "virtual") == 0) return &virtualClock;
  std::fprintf(stderr, "%s=%s is not real or virtual; the clock is real\n", kClockVariable, name);
  return &real;
}

}  // namespace

ProgramClock& hostClock() {
  static ProgramClock* chosen = chooseClock();
  return *chosen;
}

}  // namespace qm4::platform
