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

}  // namespace qm4::window

// ---------------------------------------------------------------------------
// Built-ins.

using namespace qm4;
using namespace qm4::window;

extern "C" {

void qm4i_aSetPix(qm4rt*, qm4_window* w, int32_t x, int32_t y, int32_t colour) {
  setPixConv(*w, -1, x, y, colour);
}

int32_t qm4i_aGetPix(qm4rt*, qm4_window* w, int32_t px, int32_t py) {
  int64_t x = convGeometry(w->flags, px), y = convGeometry(w->flags, py);
  if (!w->pixels || x < 0 || y < 0 || x >= w->width || y >= w->height) return -1;
  return int32_t(w->pixels[size_t(y) * size_t(w->width) + size_t(x)]);
}

void qm4i_aSetMode(qm4rt*, qm4_window* w, int32_t mode) { w->mode = uint8_t(mode & 0xff); }

void qm4i_aFillRect(qm4rt*, qm4_window* w, int32_t width, int32_t height, int32_t x, int32_t y,
                   int32_t colour) {
  int f = w->flags;
  fillRectPixels(*w, convGeometry(f, width), convGeometry(f, height), convGeometry(f, x),
                 convGeometry(f, y), convColour(*w, f, colour));
}

void qm4i_aDrawLine(qm4rt*, qm4_window* w, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                   int32_t colour) {
  int f = w->flags;
  line(*w, convGeometry(f, x0), convGeometry(f, y0), convGeometry(f, x1), convGeometry(f, y1),
       convColour(*w, f, colour));
}

void qm4i_aFillOval(qm4rt*, qm4_window* w, int32_t width, int32_t height, int32_t x, int32_t y,
                   int32_t colour) {
  int f = w->flags;
  fillOvalPixels(*w, convGeometry(f, width), convGeometry(f, height), convGeometry(f, x),
                 convGeometry(f, y), convColour(*w, f, colour));
}

void qm4i_aFillOvalCent(qm4rt*, qm4_window* w, int32_t centreX, int32_t centreY, int32_t radiusX,
                       int32_t radiusY, int32_t colour) {
  int f = w->flags;
  int64_t cx = convGeometry(f, centreX), cy = convGeometry(f, centreY);
  int64_t rx = convGeometry(f, radiusX), ry = convGeometry(f, radiusY);
  fillOvalPixels(*w, 2 * rx, 2 * ry, cx - rx, cy - ry, convColour(*w, f, colour));
}

void qm4i_aBitBlt(qm4rt* rt, qm4_window* w, int32_t width32, int32_t height32, int32_t x32,
                 int32_t y32, int32_t sourceRef) {
  Runtime& c = *rt;
  int64_t width = width32, height = height32, x = x32, y = y32;
  uint32_t source = uint32_t(sourceRef);
  if (width <= 0 || height <= 0 || !w->pixels) return;
  if (c.arena.arrayLength(source) < 0) {
    runError(c, "aBitBlt: %d is not an array", sourceRef);
    return;
  }
  int64_t j0, j1, i0, i1;
  clipSpan(x, width, w->width, &j0, &j1);
  clipSpan(y, height, w->height, &i0, &i1);
  for (int64_t k = i0; k < i1; ++k) {
    for (int64_t j = j0; j < j1; ++j) {
      int64_t index = k * width + j;
      const int32_t* e = index <= INT32_MAX ? c.arena.element(source, int32_t(index)) : nullptr;
      if (!e) {
        runError(c, "aBitBlt: the source array has no element %lld", static_cast<long long>(index));
        return;
      }
      w->pixels[size_t(y + k) * size_t(w->width) + size_t(x + j)] = uint32_t(*e);
    }
  }
}

}  // extern "C"
