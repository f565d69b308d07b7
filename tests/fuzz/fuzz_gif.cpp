// Fuzz target: the GIF recorder on hostile pictures: odd sizes, few or
// very many colours, top bytes set, repeated pictures, times that jump or
// go back, and size limits small enough to be hit. Each result is decoded
// again with giflib; it must be a whole GIF of the window's size whose
// delays are at least 2/100 s and stay within the 30 s limit, and, when no
// limit stopped it and every picture has at most 256 colours, what a viewer
// shows at the end must be the last picture exactly.
#include <fuzzer/FuzzedDataProvider.h>
#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "window/window.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "gif check failed: %s\n", what);
  std::abort();
}

struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

int readBytes(GifFileType* gif, GifByteType* out, int count) {
  auto* r = static_cast<Reader*>(gif->UserData);
  size_t n = std::min(size_t(count), r->bytes->size() - r->at);
  std::memcpy(out, r->bytes->data() + r->at, n);
  r->at += n;
  return int(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int width = in.ConsumeIntegralInRange<int>(1, 40);
  const int height = in.ConsumeIntegralInRange<int>(1, 40);
  const bool limited = in.ConsumeBool();
  const size_t maxBytes =
      limited ? in.ConsumeIntegralInRange<size_t>(0, 4000) : qm4::window::kGifMaxBytes;
  qm4::window::GifRecording r(width, height, maxBytes);

  const size_t n = size_t(width) * size_t(height);
  std::vector<uint32_t> picture(n, 0), last;
  bool fewColours = true;
  int64_t ms = in.ConsumeIntegralInRange<int64_t>(-100000, 100000);
  while (in.remaining_bytes() > 0) {
    // How the next picture differs from the one before.
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:  // unchanged
        break;
      case 1: {  // a few pixels
        int count = in.ConsumeIntegralInRange<int>(1, 8);
        for (int k = 0; k < count; ++k)
          picture[in.ConsumeIntegralInRange<size_t>(0, n - 1)] = in.ConsumeIntegral<uint32_t>();
        break;
      }
      case 2: {  // every pixel from a small palette
        uint32_t palette[4];
        for (auto& p : palette) p = in.ConsumeIntegral<uint32_t>();
        for (auto& p : picture) p = palette[in.ConsumeIntegralInRange<int>(0, 3)];
        break;
      }
      case 3:  // every pixel its own colour
        for (size_t i = 0; i < n; ++i) picture[i] = uint32_t(i) * 0x9e3779b1u ^ in.ConsumeIntegral<uint32_t>();
        break;
    }
    ms += in.ConsumeIntegralInRange<int64_t>(-50, 12000);
    std::set<uint32_t> colours;
    for (uint32_t p : picture) colours.insert(p & 0xffffff);
    if (!r.add(picture.data(), ms)) break;
    last = picture;
    if (colours.size() > qm4::window::kGifExactColours) fewColours = false;
  }
  const bool stoppedEarly = r.stopped();
  std::vector<uint8_t> bytes = r.finish(ms + in.ConsumeIntegralInRange<int64_t>(0, 1000));
  if (bytes.size() > maxBytes) fail("the file is larger than the limit");
  if (bytes.empty()) {
    if (!last.empty() && !limited) fail("pictures were taken but no file came out");
    return 0;
  }

  Reader reader{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, readBytes, &error);
  if (!gif) fail("the file does not open");
  if (DGifSlurp(gif) != GIF_OK) fail("the file does not decode");
  if (gif->SWidth != width || gif->SHeight != height) fail("the screen size is not the window's");
  if (gif->ImageCount != r.framesWritten()) fail("the frame count differs");
  std::vector<uint32_t> canvas(n, 0);
  int64_t totalCs = 0;
  for (int k = 0; k < gif->ImageCount; ++k) {
    const SavedImage& image = gif->SavedImages[k];
    GraphicsControlBlock control;
    if (DGifSavedExtensionToGCB(gif, k, &control) != GIF_OK) fail("a frame has no delay");
    if (control.DelayTime < qm4::window::kGifMinDelayCs) fail("a frame is shorter than 2/100 s");
    totalCs += control.DelayTime;
    const GifImageDesc& d = image.ImageDesc;
    if (d.Left < 0 || d.Top < 0 || d.Left + d.Width > width || d.Top + d.Height > height)
      fail("a frame lies outside the screen");
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) fail("a frame has no colours");
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        int index = image.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
        if (index >= map->ColorCount) fail("a pixel names no colour");
        const GifColorType& c = map->Colors[index];
        canvas[size_t(d.Top + y) * size_t(width) + size_t(d.Left + x)] =
            uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
      }
    }
  }
  if (totalCs > qm4::window::kGifMaxMs / 10 + qm4::window::kGifMinDelayCs)
    fail("the frames last longer than the limit");
  if (!stoppedEarly && !limited && fewColours && !last.empty()) {
    for (size_t i = 0; i < n; ++i)
      if (canvas[i] != (last[i] & 0xffffff)) fail("the last frame shows another picture");
  }
  DGifCloseFile(gif, &error);
  return 0;
}
