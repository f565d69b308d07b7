// The host layer: a sleep that the stop flag ends early; a MIDI output that
// another thread silences.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/midi.h"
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

// A device that counts what reaches it; a send can be made to hang in it.
struct FakeDevice : platform::MidiOutput {
  std::atomic<int> sent{0}, resets{0};
  std::atomic<bool> hang{false}, hanging{false};
  void send(uint32_t) override {
    if (hang.load()) {
      hanging.store(true);
      while (hang.load()) std::this_thread::sleep_for(1ms);
    }
    ++sent;
  }
  void reset() override { ++resets; }
};

// Silencing sends one reset and drops everything after it; while a send
// hangs in the device it gives up after its wait instead of hanging too,
// and succeeds once the send is through.
TEST(Platform, GuardedMidiOutputIsSilencedFromAnotherThread) {
  for (bool sendHangs : {false, true}) {
    auto owned = std::make_unique<FakeDevice>();
    FakeDevice& device = *owned;
    platform::GuardedMidiOutput out(std::move(owned));
    out.send(0x403C90);
    std::future<void> player;
    if (sendHangs) {
      device.hang.store(true);
      player = std::async(std::launch::async, [&] { out.send(0x403C90); });
      while (!device.hanging.load()) std::this_thread::sleep_for(1ms);
      auto silencing = std::async(std::launch::async, [&] { return out.silence(20); });
      ASSERT_EQ(silencing.wait_for(60s), std::future_status::ready);
      EXPECT_FALSE(silencing.get());
      EXPECT_EQ(device.resets.load(), 0);
      device.hang.store(false);
      player.get();
    }
    EXPECT_TRUE(out.silence(20)) << "send hangs: " << sendHangs;
    EXPECT_TRUE(out.silence(20));
    out.send(0x403C90);
    out.reset();
    EXPECT_EQ(device.resets.load(), 1) << "send hangs: " << sendHangs;
    EXPECT_EQ(device.sent.load(), sendHangs ? 2 : 1);
  }
}

}  // namespace
}  // namespace qm4::test
