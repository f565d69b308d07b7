// The program's clock in the browser: the page's monotonic clock, and sleeps
// that hand the browser its turns while they wait. There is no virtual
// clock here (QM4_CLOCK has no meaning in a page).
#include "platform/platform.h"
#include "platform/web/web.h"

namespace qm4::platform {

namespace {

class PageClock final : public ProgramClock {
 public:
  int64_t milliseconds() override { return int64_t(web::now()); }
  void sleep(int64_t ms, bool (*stopped)(const void*), const void* context) override {
    if (ms <= 0) {
      if (web::now() - web::gLastTurn >= web::kTurnMs) web::giveTurn();
      return;
    }
    const double deadline = web::now() + double(ms);
    for (double left = double(ms); left > 0 && !(stopped && stopped(context));
         left = deadline - web::now())
      web::sleepFor(left < web::kPollMs ? left : web::kPollMs);
  }
  bool isVirtual() const override { return false; }
};

ProgramClock* gInstalled = nullptr;

bool stopSet(const void* flag) { return static_cast<const std::atomic<int>*>(flag)->load() != 0; }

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
  static PageClock page;
  return gInstalled ? *gInstalled : page;
}

void setProgramClock(ProgramClock* clock) { gInstalled = clock; }

void programSleep(int milliseconds, const std::atomic<int>* stop) {
  programClock().sleep(milliseconds, stop ? stopSet : nullptr, stop);
}

void programSleepWhile(int64_t milliseconds, const std::atomic<uint8_t>& state, uint8_t whileValue) {
  if (state.load() != whileValue) return;
  StateWatch watch{&state, whileValue};
  programClock().sleep(milliseconds, stateLeft, &watch);
}

}  // namespace qm4::platform
