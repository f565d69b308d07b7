// Drawing primitives on a window's pixel buffer: the mode-aware set-pixel,
// rectangles, lines, filled ovals, block copies and reading a pixel, with
// the colour and geometry conventions of pixel and cell windows.
//
// Every loop runs over the part of a shape that lies inside the window, so
// a shape far larger than the window, or far outside it, costs no more than
// the window's own size.
#include <algorithm>
#include <cstdlib>

#include "window/window.h"

namespace qm4::window {

namespace {

// The colour convention: a palette index on a window without direct colours.
int32_t convColour(const Window& w, int flags, int32_t colour) {
  if (!(flags & kFlagDirectColour) && colour >= 0) return w.palette[colour & 15];
  return colour;
}
// The geometry convention: cells of 16 pixels on a window without pixel geometry.
int64_t convGeometry(int flags, int64_t value) {
  return (flags & kFlagPixelGeometry) ? value : value * kCellPixels;
}

// Applies the mode to a pixel known to lie inside the buffer.
inline void plot(Window& w, int64_t x, int64_t y, uint32_t colour) {
  uint32_t& p = w.pixels[size_t(y) * size_t(w.width) + size_t(x)];
  switch (w.mode) {
    case 0: p = colour; break;
    case 1: p |= colour; break;
    case 2: p &= colour; break;
    case 3: p ^= colour; break;
    default: break;
  }
}

// The half-open range [lo, hi) of box offsets 0 .. size - 1 whose position
// origin + offset lies in 0 .. limit - 1.
void clipSpan(int64_t origin, int64_t size, int64_t limit, int64_t* lo, int64_t* hi) {
  *lo = std::max<int64_t>(0, -origin);
  *hi = std::min<int64_t>(size, limit - origin);
}

int64_t ceilDiv(__int128 a, __int128 b) {  // b > 0
  __int128 q = a / b;
  if (a % b != 0 && a > 0) ++q;
  return int64_t(q);
}

// Bresenham's all-octant line in closed form: step k of the major axis moves
// the minor axis by max(0, ceil((2 k dMinor - dMajor) / (2 dMajor))), which
// is exactly the error-term walk. Only the steps inside the window are taken.
void line(Window& w, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t colour) {
  if (colour < 0 || !w.pixels) return;
  int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
  int64_t sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
  bool xMajor = dx >= dy;
  int64_t dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
  int64_t major0 = xMajor ? x0 : y0, sMajor = xMajor ? sx : sy;
  int64_t limit = xMajor ? w.width : w.height;
  int64_t kLo, kHi;  // inclusive
  if (sMajor > 0) {
    kLo = std::max<int64_t>(0, -major0);
    kHi = std::min<int64_t>(dMajor, limit - 1 - major0);
  } else {
    kLo = std::max<int64_t>(0, major0 - (limit - 1));
    kHi = std::min<int64_t>(dMajor, major0);
  }
  for (int64_t k = kLo; k <= kHi; ++k) {
    int64_t m = 0;
    if (dMajor > 0) {
      m = ceilDiv(__int128{2} * k * dMinor - dMajor, __int128{2} * dMajor);
      if (m < 0) m = 0;
    }
    int64_t x = xMajor ? x0 + sx * k : x0 + sx * m;
    int64_t y = xMajor ? y0 + sy * m : y0 + sy * k;
    setPixRaw(w, x, y, colour);
  }
}

void fillRectPixels(Window& w, int64_t width, int64_t height, int64_t x, int64_t y,
                    int32_t colour) {
  if (colour < 0 || !w.pixels || width <= 0 || height <= 0) return;
  int64_t j0, j1, i0, i1;
  clipSpan(x, width, w.width, &j0, &j1);
  clipSpan(y, height, w.height, &i0, &i1);
  if (j0 >= j1) return;
  for (int64_t i = i0; i < i1; ++i) {
    if (w.mode == 0) {
      uint32_t* row = w.pixels + size_t(y + i) * size_t(w.width);
      std::fill(row + (x + j0), row + (x + j1), uint32_t(colour));
    } else {
      for (int64_t j = j0; j < j1; ++j) plot(w, x + j, y + i, uint32_t(colour));
    }
  }
}

}  // namespace

void setPixRaw(Window& w, int64_t x, int64_t y, int32_t colour) {
  if (x < 0 || colour < 0 || !w.pixels) return;
  if (y < 0 || x >= w.width || y >= w.height) return;
  plot(w, x, y, uint32_t(colour));
}

void setPixConv(Window& w, int flags, int64_t x, int64_t y, int32_t colour) {
  if (flags == -1) flags = w.flags;
  setPixRaw(w, convGeometry(flags, x), convGeometry(flags, y), convColour(w, flags, colour));
}

void fillOvalPixels(Window& w, int64_t width, int64_t height, int64_t x, int64_t y,
                    int32_t colour) {
  if (colour < 0 || !w.pixels || width <= 0 || height <= 0) return;
  const double a = double(width - 1) * 0.5, b = double(height - 1) * 0.5;
  double d = (a + 0.5) * (b + 0.5) - 0.1;
  d *= d;
  int64_t j0, j1, i0, i1;
  clipSpan(x, width, w.width, &j0, &j1);
  clipSpan(y, height, w.height, &i0, &i1);
  for (int64_t i = i0; i < i1; ++i) {
    double u = (double(i) - b) * a;
    for (int64_t j = j0; j < j1; ++j) {
      double v = (double(j) - a) * b;
      if (u * u + v * v <= d) plot(w, x + j, y + i, uint32_t(colour));
    }
  }
}

bool setPix(Context& c, const int32_t* a, int32_t*) {
  Window* w = windowArgument(c, a[0], "aSetPix");
  if (!w) return false;
  setPixConv(*w, -1, a[1], a[2], a[3]);
  return true;
}

bool getPix(Context& c, const int32_t* a, int32_t* result) {
  Window* w = windowArgument(c, a[0], "aGetPix");
  if (!w) return false;
  int64_t x = convGeometry(w->flags, a[1]), y = convGeometry(w->flags, a[2]);
  if (!w->pixels || x < 0 || y < 0 || x >= w->width || y >= w->height) *result = -1;
  else *result = int32_t(w->pixels[size_t(y) * size_t(w->width) + size_t(x)]);
  return true;
}

bool setMode(Context& c, const int32_t* a, int32_t*) {
  Window* w = windowArgument(c, a[0], "aSetMode");
  if (!w) return false;
  w->mode = uint8_t(a[1] & 0xff);
  return true;
}

bool fillRect(Context& c, const int32_t* a, int32_t*) {
  Window* w = windowArgument(c, a[0], "aFillRect");
  if (!w) return false;
  int f = w->flags;
  fillRectPixels(*w, convGeometry(f, a[1]), convGeometry(f, a[2]), convGeometry(f, a[3]),
                 convGeometry(f, a[4]), convColour(*w, f, a[5]));
  return true;
}

bool drawLine(Context& c, const int32_t* a, int32_t*) {
  Window* w = windowArgument(c, a[0], "aDrawLine");
  if (!w) return false;
  int f = w->flags;
  line(*w, convGeometry(f, a[1]), convGeometry(f, a[2]), convGeometry(f, a[3]),
       convGeometry(f, a[4]), convColour(*w, f, a[5]));
  return true;
}

bool fillOval(Context& c, const int32_t* a, int32_t*) {
  Window* w = windowArgument(c, a[0], "aFillOval");
  if (!w) return false;
  int f = w->flags;
  fillOvalPixels(*w, convGeometry(f, a[1]), convGeometry(f, a[2]), convGeometry(f, a[3]),
                 convGeometry(f, a[4]), convColour(*w, f, a[5]));
  return true;
}

bool fillOvalCent(Context& c, const int32_t* a, int32_t*) {
  Window* w = windowArgument(c, a[0], "aFillOvalCent");
  if (!w) return false;
  int f = w->flags;
  int64_t cx = convGeometry(f, a[1]), cy = convGeometry(f, a[2]);
  int64_t rx = convGeometry(f, a[3]), ry = convGeometry(f, a[4]);
  fillOvalPixels(*w, 2 * rx, 2 * ry, cx - rx, cy - ry, convColour(*w, f, a[5]));
  return true;
}

bool bitBlt(Context& c, const int32_t* a, int32_t*) {
  Window* w = windowArgument(c, a[0], "aBitBlt");
  if (!w) return false;
  int64_t width = a[1], height = a[2], x = a[3], y = a[4];
  uint32_t source = uint32_t(a[5]);
  if (width <= 0 || height <= 0 || !w->pixels) return true;
  if (c.arena.arrayLength(source) < 0) return runError(c, "aBitBlt: %d is not an array", a[5]);
  int64_t j0, j1, i0, i1;
  clipSpan(x, width, w->width, &j0, &j1);
  clipSpan(y, height, w->height, &i0, &i1);
  for (int64_t k = i0; k < i1; ++k) {
    for (int64_t j = j0; j < j1; ++j) {
      int64_t index = k * width + j;
      const int32_t* e = index <= INT32_MAX ? c.arena.element(source, int32_t(index)) : nullptr;
      if (!e) {
        return runError(c, "aBitBlt: the source array has no element %lld",
                        static_cast<long long>(index));
      }
      w->pixels[size_t(y + k) * size_t(w->width) + size_t(x + j)] = uint32_t(*e);
    }
  }
  return true;
}

}  // namespace qm4::window
