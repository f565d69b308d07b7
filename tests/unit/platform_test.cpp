// The host layer: a sleep that the stop flag ends early.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/platform.h"

namespace qm4::test {
namespace {

using namespace std::chrono_literals;

// A ten-minute sleep ends once the flag is set, before it or while it sleeps.
TEST(Platform, SleepEndsWhenTheStopFlagIsSet) {
  for (bool setBefore : {true, false}) {
    std::atomic<int> stop{setBefore ? 1 : 0};
    auto sleeping = std::async(std::launch::async, [&] { platform::sleepMilliseconds(600000, &stop); });
    if (!setBefore) {
      std::this_thread::sleep_for(20ms);
      stop.store(1);
    }
    EXPECT_EQ(sleeping.wait_for(60s), std::future_status::ready) << "set before: " << setBefore;
  }
}

}  // namespace
}  // namespace qm4::test
