// Ready-made images on a window: formatted text in the 8 x 16 font, the ten
// 16 x 16 patterns with the cell grid that records them, and 24-bit BMP
// pictures read from files.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

bool grPrintf(Context& c, const int32_t* a, int32_t*) {
  Window* w = windowArgument(c, a[0], "aGrPrintf");
  if (!w) return false;
  const char* format = c.arena.string(uint32_t(a[5]));
  if (!format) return runError(c, "aGrPrintf: the format %d is not a string", a[5]);
  TextSink sink;
  std::string error;
  if (formatValues(c.arena, format, a + 6, 4, sink, error) < 0) {
    return runError(c, "%s", error.c_str());
  }
  int32_t foreground = a[3], background = a[4];
  if (!convColours(*w, &foreground, &background)) return true;
  drawText(*w, convGeometry(*w, a[1]), convGeometry(*w, a[2]), foreground, background, sink.text);
  return true;
}

bool ech(Context& c, const int32_t* a, int32_t*) {
  Window* w = windowArgument(c, a[0], "aEch");
  if (!w) return false;
  int32_t foreground = a[4], background = a[5];
  const bool draws = convColours(*w, &foreground, &background);
  (draws ? drawPattern : recordPattern)(*w, w->flags, convGeometry(*w, a[1]),
                                        convGeometry(*w, a[2]), a[3], foreground, background);
  return true;
}

bool echBox(Context& c, const int32_t* a, int32_t*) {
  Window* w = windowArgument(c, a[0], "aEchBox");
  if (!w) return false;
  int32_t foreground = a[6], background = a[7];
  const bool draws = convColours(*w, &foreground, &background);
  int64_t width = convGeometry(*w, a[1]), height = convGeometry(*w, a[2]);
  int64_t x = convGeometry(*w, a[3]), y = convGeometry(*w, a[4]);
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
      (draws ? drawPattern : recordPattern)(*w, w->flags, x + xx, y + yy, a[5], foreground,
                                            background);
    }
  }
  return true;
}

bool getEch(Context& c, const int32_t* a, int32_t* result) {
  Window* w = windowArgument(c, a[0], "aGetEch");
  if (!w) return false;
  int32_t x = a[1], y = a[2];
  if (w->flags & kFlagPixelGeometry) {
    x >>= 4;
    y >>= 4;
  }
  if (x < 0 || y < 0 || x >= w->gridColumns || y >= w->gridRows) *result = -1;
  else *result = w->cells[size_t(y) * size_t(w->gridColumns) + size_t(x)].pattern;
  return true;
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
  if (kBmpHeaderBytes + stride * height > int64_t(size)) return 0;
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

bool picture(Context& c, const int32_t* a, int32_t*) {
  const char* name = stringArgument(c, a[0], "PICTURE");
  if (!name) return false;
  Window* w = find(c, c.currentWindow);
  if (!w || !w->pixels) return true;
  FILE* file = std::fopen(name, "rb");
  if (!file) return true;
  std::vector<uint8_t> bytes(static_cast<size_t>(kPictureBytes));
  size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  bmpDraw(bytes.data(), size, *w, a[1], a[2]);
  return true;
}

}  // namespace qm4::window
