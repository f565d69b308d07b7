// Picture files in the browser build. PNG and GIF need host libraries the
// page does not have; in the browser F12 downloads the canvas's picture and
// F9 is not offered, so these only say that nothing was written.
#include "window/window.h"

namespace qm4::window {

struct GifRecording::Encoder {};

GifRecording::GifRecording(int32_t width, int32_t height, size_t maxBytes)
    : width_(width), height_(height), maxBytes_(maxBytes) {
  stopped_ = true;
}
GifRecording::~GifRecording() = default;
bool GifRecording::add(const uint32_t*, int64_t) { return false; }
std::vector<uint8_t> GifRecording::finish(int64_t) { return {}; }

bool writePng(const std::string&, const uint32_t*, int32_t, int32_t) { return false; }

std::string writeNumberedPng(const std::string&, const uint32_t*, int32_t, int32_t) { return {}; }

FILE* createNumbered(const std::string&, const char*, std::string*) { return nullptr; }

std::string writeGif(const std::string&, const std::string&, const std::vector<uint8_t>&) {
  return {};
}

}  // namespace qm4::window
