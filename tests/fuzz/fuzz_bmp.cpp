// Fuzz target: the BMP reader of PICTURE on hostile files, drawn at any
// place into a small pixel or cell window. Nothing may be read past the
// file's end or written outside the window; on a pixel window every pixel
// of the picture that lands inside must hold the file's colour (rows stored
// bottom up), and every other pixel must keep its old value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "window/window.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bmp check failed: %s\n", what);
  std::abort();
}

// A value no drawing stores: its top byte is set.
constexpr uint32_t kUntouched = 0xA5000000;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool cells = in.ConsumeBool();
  const int32_t width = in.ConsumeIntegralInRange<int32_t>(1, 48);
  const int32_t height = in.ConsumeIntegralInRange<int32_t>(1, 48);
  // Mostly near the window, sometimes anywhere.
  const bool far = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  auto place = [&] {
    return far ? in.ConsumeIntegral<int32_t>() : in.ConsumeIntegralInRange<int32_t>(-64, 64);
  };
  const int32_t x = place();
  const int32_t y = place();
  // The file exactly as large as the rest, so the sanitizer sees any read past it.
  const std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();

  qm4::window::Window w;
  w.width = cells ? width * qm4::window::kCellPixels : width;
  w.height = cells ? height * qm4::window::kCellPixels : height;
  std::vector<uint32_t> pixels(size_t(w.width) * size_t(w.height), kUntouched);
  w.pixels = pixels.data();
  if (cells) {
    w.flags = qm4::window::kCellWindowFlags;
    w.gridColumns = width;
    w.gridRows = height;
    w.cells.assign(size_t(width) * size_t(height), qm4::window::Cell{});
    std::copy(std::begin(qm4::kColour16), std::end(qm4::kColour16),
              w.palette.begin());
  }

  int32_t pw = 0, ph = 0;
  const int check = qm4::window::bmpCheck(file.data(), file.size(), &pw, &ph);
  const int drawn = qm4::window::bmpDraw(file.data(), file.size(), w, x, y);
  if (drawn != check) fail("the draw's result differs from the check's");
  if (check != 0 && check != -1 && check != -2) fail("a check result outside 0, -1, -2");
  const bool marked = file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
  if (marked == (check == -1)) fail("-1 is for a file without the BM mark, and only for it");
  if (check == 0 && (pw != int32_t(le32(&file[18])) || ph != int32_t(le32(&file[22])))) {
    fail("the size read is not the header's");
  }
  if (cells) return 0;

  // Which pixels the picture covers, and with what.
  const int64_t stride = (int64_t{pw} * 3 + 3) / 4 * 4;
  const bool draws = check == 0 && pw > 0 && ph > 0 &&
                     stride <= (int64_t(file.size()) - qm4::window::kBmpHeaderBytes) / ph;
  for (int64_t py = 0; py < w.height; ++py) {
    for (int64_t px = 0; px < w.width; ++px) {
      const uint32_t got = pixels[size_t(py) * size_t(w.width) + size_t(px)];
      const int64_t k = px - x, row = int64_t{ph} - 1 - (py - y);
      if (draws && k >= 0 && k < pw && row >= 0 && row < ph) {
        const uint8_t* p = &file[size_t(qm4::window::kBmpHeaderBytes + row * stride + 3 * k)];
        if (got != (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])) fail("a pixel of the picture");
      } else if (got != kUntouched) {
        fail("a pixel outside the picture changed");
      }
    }
  }
  return 0;
}
