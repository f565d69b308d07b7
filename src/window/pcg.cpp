// The pattern generator of the pcg statements: a character set of the
// program's own, with colours for character codes (pcg1), pattern rows
// written as strings of those codes (pcg2) and lines of pattern characters
// drawn into a window (pcg3); pcg0 changes its settings.
//
// Every index into the pattern store and the colour table is checked, and
// pcg3 clips to the window, so no setting or text reaches outside either.
#include <algorithm>
#include <cstring>

#include "window/window.h"

namespace qm4::window {

namespace {

constexpr int kPcgCodes = 128;
constexpr int32_t kDefaultCell = 16;
constexpr int32_t kFirstCode = 'A';
constexpr int64_t kMaxStoreValues = int64_t{1} << 24;  // 64 MiB of patterns at most

struct PatternGenerator final : Device {
  int32_t cellWidth = kDefaultCell;
  int32_t cellHeight = kDefaultCell;
  int32_t colours[kPcgCodes] = {};
  int32_t fillColour = 0;
  int32_t scaleX = 1;
  int32_t scaleY = 1;
  // The store keeps the cell size it was made with.
  int32_t* store = nullptr;
  int32_t storeWidth = 0;
  int32_t storeHeight = 0;
  int64_t storeValues = 0;
  AMem0* memory = nullptr;
  int32_t nextColourCode = kFirstCode;
  int32_t definitionCode = kFirstCode;
  int32_t definitionRow = 0;
  int32_t cursorX = 0;
  int32_t cursorY = 0;
  int32_t window = 0;

  explicit PatternGenerator(AMem0* mem) : memory(mem) {
    for (int i = 0; i < 8; ++i) colours['0' + i] = kColour16[i];
  }
  ~PatternGenerator() override {
    if (store) memFree(memory, int32_t(storeValues * 4), store);
  }
};

PatternGenerator& generator(Runtime& c) {
  if (!c.patternGenerator) {
    c.patternGenerator = std::make_unique<PatternGenerator>(c.runtime.mem ? c.runtime.mem
                                                                          : defaultMemory());
  }
  return *static_cast<PatternGenerator*>(c.patternGenerator.get());
}

// Makes the store for the current cell size; false when that size cannot
// hold patterns.
bool makeStore(PatternGenerator& g) {
  if (g.store) return true;
  if (g.cellWidth <= 0 || g.cellHeight <= 0) return false;
  // One cell of two 32-bit sides fits 64 bits; all 128 of them need not, so
  // the size is checked before it is multiplied out.
  const int64_t cellValues = int64_t{g.cellWidth} * g.cellHeight;
  if (cellValues > kMaxStoreValues / kPcgCodes) return false;
  const int64_t values = cellValues * kPcgCodes;
  auto* store = static_cast<int32_t*>(memAlloc(g.memory, int32_t(values * 4)));
  if (!store) return false;
  std::fill(store, store + values, g.fillColour);
  g.store = store;
  g.storeWidth = g.cellWidth;
  g.storeHeight = g.cellHeight;
  g.storeValues = values;
  return true;
}

// Sums that a program's settings may push past 32 bits wrap as the machine would.
int32_t wrapAdd(int32_t a, int64_t b) { return int32_t(uint32_t(a) + uint32_t(uint64_t(b))); }

}  // namespace

}  // namespace qm4::window

using namespace qm4;
using namespace qm4::window;

extern "C" {

void qm4i_pcg0(qm4rt* rt, int32_t mode, int32_t v1, int32_t v2) {
  PatternGenerator& g = generator(*rt);
  switch (mode) {
    case 0: g.window = v1; g.fillColour = v2; break;
    case 1: g.nextColourCode = v1; break;
    case 2: g.definitionCode = v1; g.definitionRow = v2; break;
    case 3: g.cursorX = v1; g.cursorY = v2; break;
    case 4: g.cellWidth = v1; g.cellHeight = v2; break;
    case 5: g.scaleX = v1; g.scaleY = v2; break;
    default: break;
  }
}

void qm4i_pcg1(qm4rt* rt, const char* given) {
  Runtime& c = *rt;
  PatternGenerator& g = generator(c);
  const char* text = given ? given : "(null)";
  const char* p = text;
  for (;;) {
    while (*p >= 1 && *p <= 32) ++p;
    const char* end = nullptr;
    int32_t value = readInteger(p, 16, &end);
    if (end == p) break;
    p = end;
    if (g.nextColourCode >= 0 && g.nextColourCode < kPcgCodes) {
      g.colours[g.nextColourCode] = value;
    }
    g.nextColourCode = wrapAdd(g.nextColourCode, 1);
  }
}

void qm4i_pcg2(qm4rt* rt, const char* given) {
  Runtime& c = *rt;
  PatternGenerator& g = generator(c);
  const char* text = given ? given : "(null)";
  if (!makeStore(g)) return;
  const int64_t patternValues = int64_t{g.storeWidth} * g.storeHeight;
  int64_t position = int64_t{g.definitionCode} * patternValues + int64_t{g.definitionRow} * g.storeWidth;
  int64_t column = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p >= kPcgCodes) continue;  // codes outside the table are skipped
    int64_t at = position + column;
    if (at >= 0 && at < g.storeValues) g.store[at] = g.colours[*p];
    if (++column == g.storeWidth) {
      column = 0;
      position += patternValues;
    }
  }
  g.definitionRow = wrapAdd(g.definitionRow, 1);
  if (g.definitionRow == g.storeHeight) {
    g.definitionRow = 0;
    int64_t next = position >= 0 ? position / patternValues : -((-position + patternValues - 1) / patternValues);
    g.definitionCode = int32_t(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX));
  }
  g.window = c.currentWindow;
}

void qm4i_pcg3(qm4rt* rt, const char* given) {
  Runtime& c = *rt;
  PatternGenerator& g = generator(c);
  const char* text = given ? given : "(null)";
  Window* w = find(c, g.window);
  if (!g.store || !w || !w->pixels) return;
  const int64_t cw = g.storeWidth, ch = g.storeHeight, sx = g.scaleX, sy = g.scaleY;
  int64_t left = g.cursorX;
  const int64_t top = g.cursorY;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p >= kPcgCodes) continue;
    const int32_t* pattern = g.store + int64_t{*p} * cw * ch;
    if (sx > 0 && sy > 0) {
      // Window rows and columns covered by this pattern, clipped.
      int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(top + ch * sy, w->height);
      int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(left + cw * sx, w->width);
      for (int64_t y = y0; y < y1; ++y) {
        const int32_t* row = pattern + ((y - top) / sy) * cw;
        uint32_t* out = w->pixels + size_t(y) * size_t(w->width);
        for (int64_t x = x0; x < x1; ++x) out[x] = uint32_t(row[(x - left) / sx]);
      }
    }
    left += cw * sx;
  }
  g.cursorY = wrapAdd(g.cursorY, ch * sy);
}

}  // extern "C"
