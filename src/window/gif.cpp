// Animated GIF recordings of a window: one frame per refresh, with delays
// from the time between refreshes, encoded with giflib as the frames come so
// the size limit is known while recording.
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "window/window.h"

namespace qm4::window {

namespace {

// Levels of the fixed palette's colour cube: 0, 51, ..., 255 per channel.
constexpr int kCubeLevels = 6;
constexpr int kCubeStep = 255 / (kCubeLevels - 1);
constexpr int kGifColours = 256;
// Open-addressed table of the distinct colours of one frame: at most 257
// entries ever go in, so it never fills.
constexpr int kColourSlots = 1024;

int cubeLevel(uint32_t channel) { return int((channel + kCubeStep / 2) / kCubeStep); }

uint8_t cubeIndex(uint32_t colour) {
  return uint8_t(cubeLevel((colour >> 16) & 0xff) * kCubeLevels * kCubeLevels +
                 cubeLevel((colour >> 8) & 0xff) * kCubeLevels + cubeLevel(colour & 0xff));
}

int appendBytes(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

}  // namespace

struct GifRecording::Encoder {
  GifFileType* gif = nullptr;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> canvas;  // what a viewer shows after the frames written so far
  bool anyFrame = false;
  std::vector<GifPixelType> line;
  std::array<uint32_t, kColourSlots> slotColour{};  // colour + 1; 0 is empty
  std::array<uint8_t, kColourSlots> slotIndex{};
  std::vector<GifColorType> colours;
  std::array<GifColorType, kGifColours> cube{};
};

GifRecording::GifRecording(int32_t width, int32_t height, size_t maxBytes)
    : width_(width), height_(height), maxBytes_(maxBytes), e_(std::make_unique<Encoder>()) {
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
    failed_ = true;
    return;
  }
  int error = 0;
  e_->gif = EGifOpen(&e_->bytes, appendBytes, &error);
  if (!e_->gif) {
    failed_ = true;
    return;
  }
  EGifSetGifVersion(e_->gif, true);
  auto& cube = e_->cube;
  for (int i = 0; i < kCubeLevels * kCubeLevels * kCubeLevels; ++i) {
    cube[i].Red = GifByteType(i / (kCubeLevels * kCubeLevels) * kCubeStep);
    cube[i].Green = GifByteType(i / kCubeLevels % kCubeLevels * kCubeStep);
    cube[i].Blue = GifByteType(i % kCubeLevels * kCubeStep);
  }
  ColorMapObject* map = GifMakeMapObject(kGifColours, cube.data());
  bool ok = map && EGifPutScreenDesc(e_->gif, width, height, 8, 0, map) == GIF_OK;
  GifFreeMapObject(map);
  // Viewers play the frames over and over.
  static const GifByteType kLoopName[] = "NETSCAPE2.0";
  static const GifByteType kLoopForever[] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(e_->gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(e_->gif, 11, kLoopName) == GIF_OK &&
       EGifPutExtensionBlock(e_->gif, 3, kLoopForever) == GIF_OK &&
       EGifPutExtensionTrailer(e_->gif) == GIF_OK;
  if (!ok) failed_ = true;
  e_->canvas.assign(size_t(width) * size_t(height), 0);
}

GifRecording::~GifRecording() {
  if (e_ && e_->gif) EGifCloseFile(e_->gif, nullptr);
}

int64_t GifRecording::centiseconds(int64_t ms) const { return (ms - originMs_ + 5) / 10; }

bool GifRecording::same(const std::vector<uint32_t>& a, const uint32_t* b) const {
  for (size_t i = 0, n = a.size(); i < n; ++i) {
    if ((a[i] ^ b[i]) & 0xffffff) return false;
  }
  return true;
}

bool GifRecording::add(const uint32_t* pixels, int64_t ms) {
  if (stopped_ || failed_ || !pixels) return false;
  const size_t n = size_t(width_) * size_t(height_);
  if (!open_.has) {
    originMs_ = ms;
    open_.pixels.assign(pixels, pixels + n);
    open_.start = 0;
    open_.has = true;
    return true;
  }
  if (ms - originMs_ >= kGifMaxMs) {
    stop(originMs_ + kGifMaxMs, kGifLimitTime);
    return false;
  }
  if (same(open_.pixels, pixels)) return true;
  const int64_t now = centiseconds(ms);
  if (now - open_.start < kGifMinDelayCs) {
    // Too short to be shown as it was: the next picture takes its time.
    open_.pixels.assign(pixels, pixels + n);
    if (held_.has && same(held_.pixels, open_.pixels.data())) {
      std::swap(open_, held_);
      held_.has = false;
    }
    return true;
  }
  if (held_.has && !write(held_, open_.start - held_.start)) return false;
  std::swap(held_, open_);
  open_.pixels.assign(pixels, pixels + n);
  open_.start = now;
  open_.has = true;
  return true;
}

std::vector<uint8_t> GifRecording::finish(int64_t ms) {
  if (!stopped_) stop(ms, nullptr);
  std::vector<uint8_t> out;
  if (!failed_ && framesWritten_ > 0) out.swap(e_->bytes);
  return out;
}

void GifRecording::stop(int64_t ms, const char* limit) {
  if (stopped_) return;
  if (open_.has && !failed_) {
    int64_t end = std::max(centiseconds(ms), open_.start + kGifMinDelayCs);
    if ((!held_.has || write(held_, open_.start - held_.start)) && !stopped_) {
      write(open_, end - open_.start);
    }
  }
  held_.has = open_.has = false;
  if (!limit_) limit_ = limit;
  stopped_ = true;
  if (e_->gif) {
    int error = 0;
    if (EGifCloseFile(e_->gif, &error) != GIF_OK) failed_ = true;
    e_->gif = nullptr;
  }
}

// Writes one frame: the rectangle that differs from what the frames before
// left on the screen, with its exact colours when it has at most 256 and
// the colour cube otherwise. A frame that would pass the size limit is
// taken back and ends the recording.
bool GifRecording::write(const Frame& frame, int64_t delayCs) {
  Encoder& e = *e_;
  const uint32_t* p = frame.pixels.data();
  int left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
  if (e.anyFrame) {
    auto rowDiffers = [&](int y) {
      const size_t row = size_t(y) * size_t(width_);
      for (int x = 0; x < width_; ++x)
        if ((p[row + x] ^ e.canvas[row + x]) & 0xffffff) return true;
      return false;
    };
    auto columnDiffers = [&](int x) {
      for (int y = top; y <= bottom; ++y) {
        const size_t i = size_t(y) * size_t(width_) + size_t(x);
        if ((p[i] ^ e.canvas[i]) & 0xffffff) return true;
      }
      return false;
    };
    while (top < bottom && !rowDiffers(top)) ++top;
    while (bottom > top && !rowDiffers(bottom)) --bottom;
    while (left < right && !columnDiffers(left)) ++left;
    while (right > left && !columnDiffers(right)) --right;
  }
  const int w = right - left + 1, h = bottom - top + 1;

  // The distinct colours of the rectangle, up to one more than fits.
  e.slotColour.fill(0);
  e.colours.clear();
  for (int y = top; y <= bottom && e.colours.size() <= kGifExactColours; ++y) {
    const uint32_t* row = p + size_t(y) * size_t(width_);
    for (int x = left; x <= right; ++x) {
      uint32_t colour = row[x] & 0xffffff;
      size_t slot = (colour * 2654435761u) >> 22;
      while (e.slotColour[slot] && e.slotColour[slot] != colour + 1) slot = (slot + 1) % kColourSlots;
      if (e.slotColour[slot]) continue;
      if (e.colours.size() == kGifExactColours) {
        e.colours.push_back({});  // one too many: the cube it is
        break;
      }
      e.slotColour[slot] = colour + 1;
      e.slotIndex[slot] = uint8_t(e.colours.size());
      e.colours.push_back({GifByteType(colour >> 16), GifByteType(colour >> 8), GifByteType(colour)});
    }
  }
  // Every frame has a colour table of its own, the cube's too: giflib
  // loses the table of a frame that is followed by one without.
  const bool exact = e.colours.size() <= kGifExactColours;
  int size = 2;
  if (exact) {
    while (size < int(e.colours.size())) size *= 2;
    e.colours.resize(size_t(size), GifColorType{0, 0, 0});
  }
  ColorMapObject* map = exact ? GifMakeMapObject(size, e.colours.data())
                              : GifMakeMapObject(kGifColours, e.cube.data());
  if (!map) {
    failed_ = true;
    return false;
  }

  const size_t before = e.bytes.size();
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = int(std::clamp<int64_t>(delayCs, 0, 65535));
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  size_t length = EGifGCBToExtension(&control, extension);
  bool ok = EGifPutExtension(e.gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK &&
            EGifPutImageDesc(e.gif, left, top, w, h, false, map) == GIF_OK;
  GifFreeMapObject(map);
  e.line.resize(size_t(w));
  for (int y = top; ok && y <= bottom; ++y) {
    const uint32_t* row = p + size_t(y) * size_t(width_);
    for (int x = 0; x < w; ++x) {
      uint32_t colour = row[left + x] & 0xffffff;
      if (exact) {
        size_t slot = (colour * 2654435761u) >> 22;
        while (e.slotColour[slot] != colour + 1) slot = (slot + 1) % kColourSlots;
        e.line[size_t(x)] = e.slotIndex[slot];
      } else {
        e.line[size_t(x)] = cubeIndex(colour);
      }
    }
    ok = EGifPutLine(e.gif, e.line.data(), w) == GIF_OK;
  }
  if (!ok) {
    failed_ = true;
    return false;
  }
  // One byte more for the trailer that ends the file.
  if (e.bytes.size() + 1 > maxBytes_) {
    e.bytes.resize(before);
    held_.has = open_.has = false;
    if (!limit_) limit_ = kGifLimitSize;
    stop(0, nullptr);
    return false;
  }
  for (int y = top; y <= bottom; ++y) {
    const size_t row = size_t(y) * size_t(width_);
    std::copy(p + row + left, p + row + right + 1, e.canvas.begin() + ptrdiff_t(row + left));
  }
  e.anyFrame = true;
  ++framesWritten_;
  return true;
}

std::string writeGif(const std::string& path, const std::string& folder,
                     const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return {};
  auto put = [&](FILE* file) {
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
  };
  if (path.empty()) {
    std::string named;
    FILE* file = createNumbered(folder, "gif", &named);
    if (!file) return {};
    if (!put(file)) {
      std::remove(named.c_str());
      return {};
    }
    return named;
  }
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!platform::writeFileFresh(path, data, nullptr)) return {};
  return path;
}

}  // namespace qm4::window
