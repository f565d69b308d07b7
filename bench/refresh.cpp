// The time of one window refresh: a 320 x 200 window on the display named
// by DISPLAY, painted from its buffer at scales 1 and 4, the buffer
// changing between refreshes as an animation's does. Prints one line per
// scale with the median and the slowest tenth in milliseconds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "platform/native_window.h"
#include "platform/platform.h"

namespace {

using namespace qm4::platform;

constexpr int kWidth = 320, kHeight = 200;
constexpr int kRefreshes = 300;

struct Listener final : NativeWindowListener {
  std::atomic<int> ready{0};  // 1 shown, -1 failed
  void nativeReady(bool shown) override { ready.store(shown ? 1 : -1); }
  void nativeKey(WindowKey, int) override {}
  void nativeSnapshot(const uint32_t*, int, int) override {}
  std::string nativeRecordKey(const uint32_t*, int, int) override { return {}; }
  void nativeClosed() override {}
};

bool measure(int scale) {
  std::shared_ptr<uint32_t> pixels(new uint32_t[kWidth * kHeight](),
                                   std::default_delete<uint32_t[]>());
  auto listener = std::make_shared<Listener>();
  NativeWindowSpec spec{"qm4 refresh bench", kWidth, kHeight, pixels, scale};
  std::unique_ptr<NativeWindow> window = startNativeWindow(spec, listener);
  for (int i = 0; window && listener->ready.load() == 0 && i < 500; ++i) sleepMilliseconds(10);
  if (!window || listener->ready.load() != 1) {
    std::fprintf(stderr, "no window could be shown at scale %d\n", scale);
    return false;
  }
  std::vector<double> ms;
  for (int k = 0; k < kRefreshes; ++k) {
    uint32_t* p = pixels.get();
    for (int i = 0; i < kWidth * kHeight; ++i) p[i] = uint32_t(i * 2654435761u + k * 40503u);
    auto start = std::chrono::steady_clock::now();
    window->present();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("window refresh, %d x %d at scale %d (%d x %d on the screen): median %.3f ms, "
              "90th percentile %.3f ms\n",
              kWidth, kHeight, scale, kWidth * scale, kHeight * scale, ms[ms.size() / 2],
              ms[ms.size() * 9 / 10]);
  window->requestClose();
  sleepMilliseconds(100);
  return true;
}

}  // namespace

int main() {
  if (!displayNamed()) {
    std::fprintf(stderr, "no display is named (DISPLAY)\n");
    return 1;
  }
  bool ok = measure(1);
  ok = measure(4) && ok;
  return ok ? 0 : 1;
}
