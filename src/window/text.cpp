// Ready-made images on a window: formatted text in the 8 x 16 font, the ten
// 16 x 16 patterns with the cell grid that records them, and 24-bit BMP
// pictures read from files.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "window/window.h"

namespace qm4::window {

const uint16_t kPattern16[kPatternCount][16] = {
    // 0 empty
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    // 1 solid
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
     0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    // 2 ball (row 4 is not symmetric; it is meant to be so)
    {0x0000, 0x0FF0, 0x1FF8, 0x3FFC, 0x3FFE, 0x7FFE, 0x7FFE, 0x7FFE, 0x7FFE, 0x7FFE, 0x7FFE,
     0x7FFE, 0x3FFC, 0x1FF8, 0x0FF0, 0x0000},
    // 3 cross
    {0xC003, 0xE007, 0x700E, 0x381C, 0x1C38, 0x0E70, 0x07E0, 0x03C0, 0x03C0, 0x07E0, 0x0E70,
     0x1C38, 0x381C, 0x700E, 0xE007, 0xC003},
    // 4 horizontal bar
    {0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0},
    // 5 vertical bar
    {0x0180, 0x0180, 0x0180, 0x0180, 0x0180, 0x0180, 0x0180, 0x0180, 0x0180, 0x0180, 0x0180,
     0x0180, 0x0180, 0x0180, 0x0180, 0x0180},
    // 6 face
    {0x0000, 0x0FF0, 0x1FF8, 0x3FFC, 0x3FFE, 0x73CE, 0x73CE, 0x73CE, 0x7FFE, 0x7FFE, 0x7FFE,
     0x73CE, 0x3C3C, 0x1FF8, 0x0FF0, 0x0000},
    // 7 diamond
    {0x0180, 0x03C0, 0x07E0, 0x0FF0, 0x1FF8, 0x3FFC, 0x7FFE, 0xFFFF, 0x7FFE, 0x3FFC, 0x1FF8,
     0x0FF0, 0x07E0, 0x03C0, 0x0180, 0x0000},
    // 8 slash
    {0x0003, 0x0007, 0x000E, 0x001C, 0x0038, 0x0070, 0x00E0, 0x01C0, 0x0380, 0x0700, 0x0E00,
     0x1C00, 0x3800, 0x7000, 0xE000, 0xC000},
    // 9 backslash
    {0xC000, 0xE000, 0x7000, 0x3800, 0x1C00, 0x0E00, 0x0700, 0x0380, 0x01C0, 0x00E0, 0x0070,
     0x0038, 0x001C, 0x000E, 0x0007, 0x0003},
};

namespace {

// The colour conventions of text and patterns. The foreground index is taken
// modulo 16; a background index beyond the palette has no colour, so the call
// draws nothing (false) and the background stays as given.
bool convColours(const Window& w, int32_t* foreground, int32_t* background) {
  if (w.flags & kFlagDirectColour) return true;
  if (*foreground >= 0) *foreground = w.palette[*foreground & 15];
  if (*background >= 0) {
    if (*background >= kPaletteColours) return false;
    *background = w.palette[*background];
  }
  return true;
}
int64_t convGeometry(const Window& w, int64_t value) {
  return (w.flags & kFlagPixelGeometry) ? value : value * kCellPixels;
}

// Collects formatted text up to the longest that is drawn.
struct TextSink final : FormatSink {
  std::string text;
  void write(const char* data, size_t length) override {
    size_t room = kTextChars - text.size();
    text.append(data, length < room ? length : room);
  }
};

void drawText(Window& w, int64_t x, int64_t y, int32_t foreground, int32_t background,
              const std::string& text) {
  for (size_t n = 0; n < text.size(); ++n) {
    int64_t left = x + 8 * int64_t(n);
    if (left >= w.width) break;
    if (left + 8 <= 0) continue;
    int code = static_cast<signed char>(text[n]);
    if (code < kFontFirst) code = ' ';
    const uint8_t* glyph = kFont8x16[code - kFontFirst];
    for (int r = 0; r < 16; ++r) {
      for (int k = 0; k < 8; ++k) {
        int32_t colour = (glyph[r] & (0x80 >> k)) ? foreground : background;
        setPixRaw(w, left + k, y + r, colour);
      }
    }
  }
}

uint32_t readU16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t readU32(const uint8_t* p) { return readU16(p) | readU16(p + 2) << 16; }

}  // namespace

namespace {

// Stores the pattern in the cell that holds pixel (x, y), when the window has
// such a cell and the flags ask for recording.
void recordPattern(Window& w, int flags, int64_t x, int64_t y, int32_t pattern,
                   int32_t foreground, int32_t background) {
  if ((flags & kFlagNoRecord) || x < 0 || y < 0 || x / kCellPixels >= w.gridColumns ||
      y / kCellPixels >= w.gridRows)
    return;
  size_t cell = size_t(y / kCellPixels) * size_t(w.gridColumns) + size_t(x / kCellPixels);
  if (cell < w.cells.size()) w.cells[cell] = Cell{pattern, foreground, background};
}

}  // namespace

void drawPattern(Window& w, int flags, int64_t x, int64_t y, int32_t pattern,
                 int32_t foreground, int32_t background) {
  // Every pattern number is recorded; only the ten known ones draw.
  recordPattern(w, flags, x, y, pattern, foreground, background);
  if (pattern < 0 || pattern >= kPatternCount || !w.pixels) return;
  for (int i = 0; i < 16; ++i) {
    if (y + i < 0 || y + i >= w.height) continue;
    uint32_t* row = w.pixels + size_t(y + i) * size_t(w.width);
    for (int j = 0; j < 16; ++j) {
      if (x + j < 0 || x + j >= w.width) continue;
      int32_t colour = (kPattern16[pattern][i] & (0x8000 >> j)) ? foreground : background;
      if (colour >= 0) row[x + j] = uint32_t(colour);
    }
  }
}

int bmpCheck(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height) {
  if (size < 2 || bytes[0] != 'B' || bytes[1] != 'M') return -1;
  if (size < size_t(kBmpHeaderBytes)) return -2;
  if (readU32(bytes + 6) != 0 || readU32(bytes + 14) != 40) return -2;
  if (readU16(bytes + 26) != 1 || readU16(bytes + 28) != 24 || readU32(bytes + 30) != 0) return -2;
  *width = int32_t(readU32(bytes + 18));
  *height = int32_t(readU32(bytes + 22));
  return 0;
}

int bmpDraw(const uint8_t* bytes, size_t size, Window& w, int32_t x, int32_t y) {
  int32_t width = 0, height = 0;
  if (int check = bmpCheck(bytes, size, &width, &height)) return check;
  if (width <= 0 || height <= 0) return 0;  // top-down pictures draw nothing
  int64_t stride = (int64_t{width} * 3 + 3) / 4 * 4;
  // A header that promises more pixels than the file holds draws nothing.
  // Divided rather than multiplied, so that no product of the sides overflows.
  if (stride > (int64_t(size) - kBmpHeaderBytes) / height) return 0;
  for (int64_t i = 0; i < height; ++i) {
    const uint8_t* row = bytes + kBmpHeaderBytes + i * stride;
    for (int64_t k = 0; k < width; ++k) {
      const uint8_t* p = row + 3 * k;
      int32_t colour = int32_t(p[2]) << 16 | int32_t(p[1]) << 8 | int32_t(p[0]);
      setPixConv(w, -1, x + k, int64_t{y} + height - 1 - i, colour);
    }
  }
  return 0;
}

}  // namespace qm4::window

// ---------------------------------------------------------------------------
// Built-ins.

using namespace qm4;
using namespace qm4::window;

namespace {

void grPrintf(Runtime& c, Window* w, int32_t x, int32_t y, int32_t foreground, int32_t background,
              const char* format, const int32_t* values) {
  TextSink sink;
  std::string error;
  if (formatValues(c.arena, format, values, 4, sink, error) < 0) {
    runError(c, "%s", error.c_str());
    return;
  }
  if (!convColours(*w, &foreground, &background)) return;
  drawText(*w, convGeometry(*w, x), convGeometry(*w, y), foreground, background, sink.text);
}

}  // namespace

extern "C" {

void qm4i_aGrPrintf7(qm4rt* rt, qm4_window* w, int32_t x, int32_t y, int32_t foreground,
                    int32_t background, qm4_format format, int32_t v1) {
  const int32_t values[4] = {v1, 0, 0, 0};
  grPrintf(*rt, w, x, y, foreground, background, format.text, values);
}

void qm4i_aGrPrintf11(qm4rt* rt, qm4_window* w, int32_t x, int32_t y, int32_t foreground,
                     int32_t background, qm4_format format, int32_t v1, int32_t v2, int32_t v3,
                     int32_t v4, int32_t) {
  // A call has at most ten arguments, so four values follow the format.
  const int32_t values[4] = {v1, v2, v3, v4};
  grPrintf(*rt, w, x, y, foreground, background, format.text, values);
}

void qm4i_aEch(qm4rt*, qm4_window* w, int32_t x, int32_t y, int32_t pattern, int32_t foreground,
              int32_t background) {
  const bool draws = convColours(*w, &foreground, &background);
  (draws ? drawPattern : recordPattern)(*w, w->flags, convGeometry(*w, x), convGeometry(*w, y),
                                        pattern, foreground, background);
}

void qm4i_aEchBox(qm4rt*, qm4_window* w, int32_t boxWidth, int32_t boxHeight, int32_t boxX,
                 int32_t boxY, int32_t pattern, int32_t foreground, int32_t background) {
  const bool draws = convColours(*w, &foreground, &background);
  int64_t width = convGeometry(*w, boxWidth), height = convGeometry(*w, boxHeight);
  int64_t x = convGeometry(*w, boxX), y = convGeometry(*w, boxY);
  // Only the steps whose pattern can touch the window are taken; the cell
  // grid lies inside the window, so nothing that would be recorded is lost.
  auto firstStep = [](int64_t origin) {
    int64_t need = -(kCellPixels - 1) - origin;  // origin + step >= -15
    return need <= 0 ? int64_t{0} : (need + kCellPixels - 1) / kCellPixels * kCellPixels;
  };
  int64_t yEnd = std::min<int64_t>(height, int64_t{w->height} - y);
  int64_t xEnd = std::min<int64_t>(width, int64_t{w->width} - x);
  for (int64_t yy = firstStep(y); yy < yEnd; yy += kCellPixels) {
    for (int64_t xx = firstStep(x); xx < xEnd; xx += kCellPixels) {
      (draws ? drawPattern : recordPattern)(*w, w->flags, x + xx, y + yy, pattern, foreground,
                                            background);
    }
  }
}

int32_t qm4i_aGetEch(qm4rt*, qm4_window* w, int32_t x, int32_t y) {
  if (w->flags & kFlagPixelGeometry) {
    x >>= 4;
    y >>= 4;
  }
  if (x < 0 || y < 0 || x >= w->gridColumns || y >= w->gridRows) return -1;
  return w->cells[size_t(y) * size_t(w->gridColumns) + size_t(x)].pattern;
}

void qm4i_PICTURE(qm4rt* rt, const char* file, int32_t x, int32_t y) {
  Window* w = find(*rt, rt->currentWindow);
  if (!w || !w->pixels) return;
  if (platform::fileRefused(file ? file : "(null)")) return;
  // A FIFO without a writer holds the run only until Ctrl+C.
  platform::InputFile f(file ? file : "(null)");
  if (!f.opened()) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(kPictureBytes));
  bool failed = false;
  size_t size = f.read(reinterpret_cast<char*>(bytes.data()), bytes.size(), &failed);
  bmpDraw(bytes.data(), size, *w, x, y);
}

}  // extern "C"
