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

}  // namespace

ProgramClock& hostClock() {
  static PageClock page;
  return page;
}

}  // namespace qm4::platform
