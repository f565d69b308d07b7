// The graphics window without a display: drawing primitives, text, patterns
// and BMP pictures at the level of the pixel buffer, the key queue, the
// window states and timing, references that are not windows, and the
// pattern generator.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "builtin_call.h"
#include "platform/platform.h"
#include "test_support.h"
#include "window/window.h"

namespace qm4::test {
namespace {

using window::Window;
using Pixels = std::set<std::pair<int, int>>;

// A context whose windows never reach a display and whose sleeps are only
// written down, with "r" for each refresh.
struct Windows {
  std::unique_ptr<Context> c = std::make_unique<Context>();
  std::vector<std::string> log;
  Windows() {
    window::Options o;
    o.headless = true;
    o.sleep = [this](int32_t ms) { log.push_back(std::to_string(ms)); };
    o.refreshed = [this](const Window&) { log.push_back("r"); };
    window::configure(c->rt, o);
  }
  int32_t str(const char* text) { return int32_t(c->rt.arena.allocateString(text)); }
  // Calls a built-in as its instruction would, by its opcode.
  int32_t call(int32_t opcode, std::vector<int32_t> args, std::string* out = nullptr) {
    args.resize(12, 0);
    int32_t result = 0;
    bool ok = true;
    std::string printed =
        captureStdout([&] { ok = callBuiltin(c->machine, opcode, args.data(), &result); });
    if (out) *out = printed;
    else EXPECT_TRUE(ok) << printed;
    return result;
  }
  int32_t open(int32_t width, int32_t height) {
    return call(exec::OpOpenWin, {width, height, str("test")});
  }
  int32_t openCells(int32_t columns, int32_t rows) {
    return call(exec::OpOpenWinEx, {columns, rows, str("cells")});
  }
  Window& w(int32_t ref) { return *window::find(c->rt, ref); }
  uint32_t px(int32_t ref, int x, int y) { return w(ref).pixels[y * w(ref).width + x]; }
  // The pixels that differ from `background`.
  Pixels changed(int32_t ref, uint32_t background = 0) {
    Pixels out;
    Window& win = w(ref);
    for (int y = 0; y < win.height; ++y)
      for (int x = 0; x < win.width; ++x)
        if (win.pixels[y * win.width + x] != background) out.insert({x, y});
    return out;
  }
  void fill(int32_t ref, uint32_t value) {
    Window& win = w(ref);
    std::fill(win.pixels, win.pixels + win.width * win.height, value);
  }
};

// The line walk exactly as the error-term loop describes it, to compare the
// clipped closed form against.
Pixels referenceLine(int x0, int y0, int x1, int y1, int width, int height) {
  Pixels out;
  int dx = std::abs(x1 - x0), sx = x1 >= x0 ? 1 : -1;
  int dy = std::abs(y1 - y0), sy = y1 >= y0 ? 1 : -1;
  int err = dx - dy, x = x0, y = y0;
  for (;;) {
    if (x >= 0 && y >= 0 && x < width && y < height) out.insert({x, y});
    if (x == x1 && y == y1) break;
    int e2 = 2 * err;
    if (e2 > -dy) { err -= dy; x += sx; }
    if (e2 < dx) { err += dx; y += sy; }
  }
  return out;
}

TEST(WindowDrawing, SetPixelClipsAtTheEdgesAndSkipsNegativeColours) {
  struct Case { int x, y, colour; bool drawn; } cases[] = {
      {0, 0, 0xff, true},   {31, 23, 0xff, true},  {32, 0, 0xff, false}, {0, 24, 0xff, false},
      {-1, 0, 0xff, false}, {0, -1, 0xff, false},  {5, 5, -1, false},    {5, 5, 0, true},
  };
  for (const Case& k : cases) {
    Windows t;
    int32_t w = t.open(32, 24);
    t.fill(w, 0x123456);
    t.call(exec::OpSetPix, {w, k.x, k.y, k.colour});
    Pixels got = t.changed(w, 0x123456);
    EXPECT_EQ(got.size(), k.drawn ? 1u : 0u) << k.x << "," << k.y;
  }
}

TEST(WindowDrawing, ModesCombineTheColourWithThePixel) {
  struct Case { int mode; uint32_t before, colour, after; } cases[] = {
      {0, 0x123456, 0x00ff00, 0x00ff00}, {1, 0x123400, 0x0000ff, 0x1234ff},
      {2, 0x123456, 0x00ff00, 0x003400}, {3, 0x123456, 0xffffff, 0xedcba9},
      {7, 0x123456, 0xffffff, 0x123456}, {3, 0x123456, uint32_t(-1), 0x123456},
  };
  for (const Case& k : cases) {
    Windows t;
    int32_t w = t.open(20, 20);
    t.fill(w, k.before);
    t.call(exec::OpSetMode, {w, k.mode});
    // Each mode-aware primitive, on its own pixel.
    t.call(exec::OpSetPix, {w, 1, 1, int32_t(k.colour)});
    t.call(exec::OpFillRect, {w, 1, 1, 3, 1, int32_t(k.colour)});
    t.call(exec::OpDrawLine, {w, 5, 1, 5, 1, int32_t(k.colour)});
    t.call(exec::OpFillOval, {w, 1, 1, 7, 1, int32_t(k.colour)});
    t.call(exec::OpGrPrintf11, {w, 10, 0, int32_t(k.colour), -1, t.str("!")});
    for (int x : {1, 3, 5, 7}) EXPECT_EQ(t.px(w, x, 1), k.after) << "mode " << k.mode << " x " << x;
    EXPECT_EQ(t.px(w, 13, 1), k.after) << "text, mode " << k.mode;
  }
}

TEST(WindowDrawing, RectanglesClipAndXorTwiceRestores) {
  Windows t;
  int32_t w = t.open(40, 30);
  t.call(exec::OpFillRect, {w, 10, 4, 35, 2, 0xff});
  EXPECT_EQ(t.changed(w).size(), 5u * 4u);  // only the 5 columns inside
  t.call(exec::OpFillRect, {w, 0, 4, 0, 0, 0xff});
  t.call(exec::OpFillRect, {w, 4, -2, 0, 0, 0xff});
  t.call(exec::OpFillRect, {w, 2147483647, 100, -2147483647 - 1, 0, 0x10});  // ends at x = -1
  EXPECT_EQ(t.changed(w).size(), 5u * 4u);
  t.call(exec::OpFillRect, {w, 2147483647, 2147483647, -1073741824, -5, 0x10});
  EXPECT_EQ(t.changed(w).size(), 40u * 30u);
  t.fill(w, 0x445566);
  t.call(exec::OpSetMode, {w, 3});
  for (int i = 0; i < 2; ++i) t.call(exec::OpFillRect, {w, 13, 7, 3, 4, 0x00ff0f});
  EXPECT_TRUE(t.changed(w, 0x445566).empty());
  t.call(exec::OpSetMode, {w, 1});
  t.call(exec::OpFillRect, {w, 40, 30, 0, 0, 0x0000ff});
  EXPECT_TRUE(t.changed(w, 0x4455ff).empty());
}

TEST(WindowDrawing, LinesFollowTheErrorWalkInEveryOctantAndClip) {
  Windows t;
  int32_t w = t.open(16, 12);
  struct Line { int x0, y0, x1, y1; Pixels exact; } exact[] = {
      {5, 5, 5, 5, {{5, 5}}},
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
  };
  for (const Line& k : exact) {
    t.fill(w, 0);
    t.call(exec::OpDrawLine, {w, k.x0, k.y0, k.x1, k.y1, 0xffffff});
    EXPECT_EQ(t.changed(w), k.exact);
  }
  // All octants around the middle, and lines that start or end far outside.
  std::vector<std::array<int, 4>> lines;
  for (int dx = -9; dx <= 9; dx += 3)
    for (int dy = -7; dy <= 7; dy += 2) lines.push_back({8, 6, 8 + dx, 6 + dy});
  lines.push_back({-100, -37, 60, 50});
  lines.push_back({200, 3, -150, 9});
  lines.push_back({7, -3000, 9, 3000});
  lines.push_back({-5, 20, 20, -5});
  for (auto [x0, y0, x1, y1] : lines) {
    t.fill(w, 0);
    t.call(exec::OpDrawLine, {w, x0, y0, x1, y1, 0xffffff});
    EXPECT_EQ(t.changed(w), referenceLine(x0, y0, x1, y1, 16, 12))
        << x0 << "," << y0 << " to " << x1 << "," << y1;
    // Each pixel once, so xor twice gives the buffer back.
    t.fill(w, 0);
    t.call(exec::OpSetMode, {w, 3});
    t.call(exec::OpDrawLine, {w, x0, y0, x1, y1, 0x0f0f0f});
    t.call(exec::OpDrawLine, {w, x0, y0, x1, y1, 0x0f0f0f});
    t.call(exec::OpSetMode, {w, 0});
    EXPECT_TRUE(t.changed(w).empty());
  }
  // Far ends do not make the walk long: this returns at once.
  t.call(exec::OpDrawLine, {w, -2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647, 1});
}

TEST(WindowDrawing, OvalsFillTheirBoxByTheWidenedTest) {
  struct Case { int width, height; size_t pixels; } cases[] = {
      {1, 1, 1}, {2, 2, 4}, {1, 5, 5}, {2, 1, 2}, {6, 6, 36}, {7, 7, 45}, {0, 5, 0}, {5, -1, 0},
  };
  for (const Case& k : cases) {
    Windows t;
    int32_t w = t.open(40, 40);
    t.call(exec::OpFillOval, {w, k.width, k.height, 3, 4, 0xff});
    EXPECT_EQ(t.changed(w).size(), k.pixels) << k.width << " x " << k.height;
  }
  Windows t;
  int32_t w = t.open(40, 40);
  t.call(exec::OpFillOval, {w, 16, 16, 2, 3, 0xff});
  int rows[16] = {};
  for (auto [x, y] : t.changed(w)) rows[y - 3]++;
  int want[16] = {8, 12, 14, 14, 16, 16, 16, 16, 16, 16, 16, 16, 14, 14, 12, 8};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rows[i], want[i]) << "row " << i;
  EXPECT_EQ(t.px(w, 2 + 4, 3), 0xffu);
  EXPECT_EQ(t.px(w, 2 + 3, 3), 0u);
  // By centre and radii: the box 2rx x 2ry from (cx - rx, cy - ry).
  t.fill(w, 0);
  t.call(exec::OpFillOvalCent, {w, 10, 10, 0, 5, 0xff});
  EXPECT_TRUE(t.changed(w).empty());
  t.call(exec::OpFillOvalCent, {w, 10, 10, 1, 1, 0xff});
  EXPECT_EQ(t.changed(w), (Pixels{{9, 9}, {10, 9}, {9, 10}, {10, 10}}));
  // Clipped at the edges, and huge boxes cost only the window.
  t.fill(w, 0);
  t.call(exec::OpFillOval, {w, 6, 6, -3, 37, 0xff});
  EXPECT_EQ(t.changed(w).size(), 9u);
  t.call(exec::OpFillOval, {w, 2147483647, 2147483647, -1073741824, -1073741824, 0xff});
  EXPECT_EQ(t.changed(w).size(), 1600u);
}

TEST(WindowDrawing, CellWindowsCountCellsAndUseThePalette) {
  Windows t;
  int32_t w = t.openCells(8, 6);
  EXPECT_EQ(t.w(w).width, 128);
  EXPECT_EQ(t.w(w).height, 96);
  t.call(exec::OpSetPix, {w, 2, 3, 4});
  EXPECT_EQ(t.changed(w), (Pixels{{32, 48}}));
  EXPECT_EQ(t.px(w, 32, 48), 0xff0000u);
  t.fill(w, 0);
  t.call(exec::OpFillRect, {w, 2, 1, 3, 4, 12});
  Pixels block;
  for (int y = 64; y < 80; ++y)
    for (int x = 48; x < 80; ++x) block.insert({x, y});
  EXPECT_EQ(t.changed(w), block);
  EXPECT_EQ(t.px(w, 48, 64), 0xaa0000u);
  EXPECT_EQ(t.call(exec::OpGetPix, {w, 3, 4}), 0xaa0000);
  t.call(exec::OpSetPix, {w, 1, 1, 0x17});  // index taken modulo 16
  EXPECT_EQ(t.call(exec::OpGetPix, {w, 1, 1}), 0xffffff);
  EXPECT_EQ(t.call(exec::OpGetPix, {w, 8, 0}), -1);
  EXPECT_EQ(t.call(exec::OpGetPix, {w, 0, -1}), -1);
  // Lines join the top-left pixels of two cells.
  t.fill(w, 0);
  t.call(exec::OpDrawLine, {w, 0, 0, 1, 0, 2});
  EXPECT_EQ(t.changed(w).size(), 17u);
}

TEST(WindowDrawing, BlockCopiesStoreValuesAsTheyAreInsideTheWindow) {
  Windows t;
  int32_t w = t.open(8, 4);
  int32_t array = int32_t(t.c->rt.arena.allocateArray(6));
  int32_t values[6] = {-1, 0x7fffffff, 3, 4, 5, 6};
  for (int i = 0; i < 6; ++i) *t.c->rt.arena.element(array, i) = values[i];
  t.call(exec::OpSetMode, {w, 7});
  t.call(exec::OpBitBlt, {w, 3, 2, 6, 3, array});  // clipped to 2 columns, 1 row
  EXPECT_EQ(t.px(w, 6, 3), 0xffffffffu);
  EXPECT_EQ(t.px(w, 7, 3), 0x7fffffffu);
  EXPECT_EQ(t.changed(w).size(), 2u);
  std::string out;
  t.call(exec::OpBitBlt, {w, 4, 2, 0, 0, array}, &out);
  EXPECT_EQ(out, "run error : aBitBlt: the source array has no element 6\n");
  t.call(exec::OpBitBlt, {w, 1, 1, 0, 0, 12345}, &out);
  EXPECT_EQ(out, "run error : aBitBlt: 12345 is not an array\n");
}

TEST(WindowText, GlyphsDrawInTheForegroundOverOrWithTheBackground) {
  Windows t;
  int32_t w = t.open(40, 20);
  t.fill(w, 0x123456);
  t.call(exec::OpGrPrintf11, {w, 0, 0, 0xffffff, -1, t.str("%d"), 42});
  Pixels want;
  for (int n = 0; n < 2; ++n)
    for (int r = 0; r < 16; ++r)
      for (int k = 0; k < 8; ++k)
        if (window::kFont8x16["42"[n] - 32][r] & (0x80 >> k)) want.insert({8 * n + k, r});
  EXPECT_EQ(t.changed(w, 0x123456), want);
  t.call(exec::OpGrPrintf11, {w, 0, 0, 0xffffff, 0, t.str("%d"), 42});
  Pixels box;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) box.insert({x, y});
  EXPECT_EQ(t.changed(w, 0x123456), box);
  for (auto [x, y] : box) EXPECT_EQ(t.px(w, x, y), want.count({x, y}) ? 0xffffffu : 0u);
}

TEST(WindowText, FixedGlyphsAndCharactersOutsideTheFontDrawAsGiven) {
  // Rows of the glyphs that are fixed, and the layout the rest keep.
  EXPECT_EQ(window::kFont8x16['A' - 32][9], 0x7E);
  EXPECT_EQ(window::kFont8x16['a' - 32][13], 0x76);
  EXPECT_EQ(window::kFont8x16[127 - 32][8], 0xFE);
  for (int ch = 32; ch < 128; ++ch) {
    bool tall = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z' && ch != 'J');
    if (tall) {
      const uint8_t* g = window::kFont8x16[ch - 32];
      EXPECT_EQ(g[0] | g[14] | g[15], 0) << char(ch);
    }
  }
  Windows t;
  int32_t w = t.open(64, 16);
  t.call(exec::OpGrPrintf11, {w, 0, 0, 0xff, 0x00ff00, t.str("a\tb\nc%c"), 200});
  for (int n : {1, 3, 5}) {
    for (int y = 0; y < 16; ++y)
      for (int x = 8 * n; x < 8 * n + 8; ++x) ASSERT_EQ(t.px(w, x, y), 0x00ff00u) << n;
  }
  // Text past the right edge and a cut at 1023 characters.
  Windows u;
  int32_t wide = u.open(8200, 16);
  std::string text(1100, '!');
  u.call(exec::OpGrPrintf11, {wide, 0, 0, 0xff, 0x00ff00, u.str(text.c_str())});
  EXPECT_EQ(u.px(wide, 1022 * 8, 0), 0x00ff00u);
  EXPECT_EQ(u.px(wide, 1023 * 8, 0), 0u);
  // On a cell window x and y count cells and colours are indexes.
  Windows v;
  int32_t cells = v.openCells(4, 2);
  v.call(exec::OpGrPrintf11, {cells, 1, 1, 4, 9, v.str(" ")});
  EXPECT_EQ(v.px(cells, 16, 16), 0x0000aau);
  EXPECT_EQ(v.px(cells, 23, 31), 0x0000aau);
  EXPECT_EQ(v.px(cells, 24, 16), 0u);
  v.call(exec::OpGrPrintf11, {cells, 0, 0, 4, 16, v.str(" ")});  // no palette entry 16
  EXPECT_EQ(v.px(cells, 0, 0), 0u);
}

TEST(WindowPatterns, CellWindowsDrawAndRecordPatterns) {
  Windows t;
  int32_t w = t.openCells(5, 4);
  t.call(exec::OpEch, {w, 2, 1, 6, 14, 0});
  Pixels face;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j)
      if (window::kPattern16[6][i] & (0x8000 >> j)) face.insert({32 + j, 16 + i});
  EXPECT_EQ(t.changed(w), face);
  EXPECT_EQ(t.px(w, 32 + 4, 16 + 1), 0xaaaa00u);
  EXPECT_EQ(t.call(exec::OpGetEch, {w, 2, 1}), 6);
  for (auto [x, y] : {std::pair{1, 1}, {3, 1}, {2, 0}, {2, 2}})
    EXPECT_EQ(t.call(exec::OpGetEch, {w, x, y}), 0);
  EXPECT_EQ(t.w(w).cells[1 * 5 + 2].foreground, 0xaaaa00);
  t.call(exec::OpEchBox, {w, 3, 2, 0, 0, 1, 4, 0});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(t.call(exec::OpGetEch, {w, x, y}), 1);
  EXPECT_EQ(t.call(exec::OpGetEch, {w, 3, 0}), 0);
  EXPECT_EQ(t.px(w, 47, 31), 0xff0000u);
  EXPECT_EQ(t.px(w, 48, 0), 0u);
  // Outside the grid, unknown patterns and background indexes draw nothing;
  // inside it they are still recorded.
  EXPECT_EQ(t.call(exec::OpGetEch, {w, 5, 0}), -1);
  EXPECT_EQ(t.call(exec::OpGetEch, {w, 0, -1}), -1);
  Pixels before = t.changed(w);
  t.call(exec::OpEch, {w, 4, 3, 10, 7, 0});
  EXPECT_EQ(t.call(exec::OpGetEch, {w, 4, 3}), 10);
  t.call(exec::OpEch, {w, 4, 3, -1, 7, 0});
  EXPECT_EQ(t.call(exec::OpGetEch, {w, 4, 3}), -1);
  t.call(exec::OpEch, {w, 4, 3, 1, 7, 16});
  EXPECT_EQ(t.call(exec::OpGetEch, {w, 4, 3}), 1);
  EXPECT_EQ(t.w(w).cells[3 * 5 + 4].background, 16);
  t.call(exec::OpEchBox, {w, 2, 2, 3, 2, 1, 7, -2});
  t.call(exec::OpEchBox, {w, 2147483647, 2147483647, 0, 0, 12, 7, 0});
  EXPECT_EQ(t.changed(w).size(), before.size() + 4 * 256);
  for (auto [x, y] : {std::pair{0, 0}, {4, 3}, {2, 1}})
    EXPECT_EQ(t.call(exec::OpGetEch, {w, x, y}), 12);
}

TEST(WindowPatterns, PixelWindowsDrawPatternsWithoutRecording) {
  Windows t;
  int32_t w = t.open(48, 40);
  t.fill(w, 0x010101);
  t.call(exec::OpEch, {w, 5, 5, 2, 0xff0000, -1});
  EXPECT_EQ(t.px(w, 5, 5), 0x010101u);  // corner of the ball
  EXPECT_EQ(t.px(w, 5 + 8, 5 + 8), 0xff0000u);
  EXPECT_EQ(t.call(exec::OpGetEch, {w, 5, 5}), -1);  // no grid
  t.fill(w, 0);
  t.call(exec::OpEchBox, {w, 20, 16, 0, 0, 1, 0xff, 0});
  Pixels want;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) want.insert({x, y});
  EXPECT_EQ(t.changed(w), want);
  t.fill(w, 0);
  t.call(exec::OpEchBox, {w, 16, 16, 40, 30, 1, 0xff, 0});  // clipped at the corner
  EXPECT_EQ(t.changed(w).size(), 8u * 10u);
}

// A BMP file of `width` x `height` with the given second-header size and
// pixel rows (bottom row first, blue green red, padded to 4 bytes).
std::vector<uint8_t> bmp(int32_t width, int32_t height, std::vector<uint8_t> rows,
                         uint32_t headerSize = 40) {
  std::vector<uint8_t> b(54 + rows.size(), 0);
  std::copy(rows.begin(), rows.end(), b.begin() + 54);
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, uint32_t(54 + rows.size()));
  put32(10, 54);
  put32(14, headerSize);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  b[26] = 1;
  b[28] = 24;
  return b;
}

TEST(WindowPictures, BmpHeadersAreCheckedAndRowsLandBottomUp) {
  // 2 x 2: rows of 6 pixel bytes and 2 of padding, the first row at the bottom.
  std::vector<uint8_t> rows = {0, 0, 255, 0, 255, 0, 9, 9, 255, 0, 0, 255, 255, 255, 9, 9};
  struct Case { std::vector<uint8_t> file; int check; } cases[] = {
      {bmp(2, 2, rows), 0},
      {bmp(2, 2, rows, 108), -2},
      {{'B', 'M', 0, 0}, -2},
      {{'P', 'K', 3, 4}, -1},
      {{'B', 'X', 3, 4}, -1},
      {{}, -1},
  };
  for (const Case& k : cases) {
    int32_t width = 0, height = 0;
    EXPECT_EQ(window::bmpCheck(k.file.data(), k.file.size(), &width, &height), k.check);
  }
  // One byte of the headers changed: the reserved words, the planes, the
  // depth and the compression are checked; the pixel offset is not read.
  struct Changed { int at; uint8_t value; int check; } changes[] = {
      {6, 1, -2}, {7, 1, -2}, {8, 1, -2}, {9, 0x80, -2}, {26, 2, -2}, {27, 1, -2},
      {28, 32, -2}, {29, 1, -2}, {30, 1, -2}, {33, 1, -2}, {10, 0, 0}, {13, 7, 0},
  };
  int32_t width, height;
  for (const Changed& k : changes) {
    std::vector<uint8_t> file = bmp(2, 2, rows);
    file[size_t(k.at)] = k.value;
    EXPECT_EQ(window::bmpCheck(file.data(), file.size(), &width, &height), k.check) << "byte " << k.at;
  }

  Windows t;
  int32_t w = t.open(10, 10);
  std::vector<uint8_t> file = bmp(2, 2, rows);
  EXPECT_EQ(window::bmpDraw(file.data(), file.size(), t.w(w), 3, 4), 0);
  EXPECT_EQ(t.px(w, 3, 5), 0xff0000u);
  EXPECT_EQ(t.px(w, 4, 5), 0x00ff00u);
  EXPECT_EQ(t.px(w, 3, 4), 0x0000ffu);
  EXPECT_EQ(t.px(w, 4, 4), 0xffffffu);
  EXPECT_EQ(t.changed(w).size(), 4u);
  // Top-down, short of its pixels, or not supported: nothing drawn.
  t.fill(w, 0);
  std::vector<uint8_t> topDown = bmp(2, -2, rows);
  std::vector<uint8_t> shortFile = bmp(2, 3, rows);
  std::vector<uint8_t> big = bmp(100000, 100000, rows);
  // Sides whose row size times row count passes 64 bits (fuzz finding).
  std::vector<uint8_t> huge = bmp(0x70600000, 0x78510100, rows);
  std::vector<uint8_t> v4 = bmp(2, 2, rows, 108);
  EXPECT_EQ(window::bmpDraw(topDown.data(), topDown.size(), t.w(w), 0, 0), 0);
  EXPECT_EQ(window::bmpDraw(shortFile.data(), shortFile.size(), t.w(w), 0, 0), 0);
  EXPECT_EQ(window::bmpDraw(big.data(), big.size(), t.w(w), 0, 0), 0);
  EXPECT_EQ(window::bmpDraw(huge.data(), huge.size(), t.w(w), 0, 0), 0);
  EXPECT_EQ(window::bmpDraw(v4.data(), v4.size(), t.w(w), 0, 0), -2);
  // Places at the ends of the coordinates' range: nothing lands, nothing overflows.
  for (int32_t far : {2147483647, -2147483647 - 1}) {
    EXPECT_EQ(window::bmpDraw(file.data(), file.size(), t.w(w), far, far), 0);
  }
  EXPECT_TRUE(t.changed(w).empty());
  // On a cell window each picture pixel lands at 16 times its place, in a palette colour.
  Windows u;
  int32_t cells = u.openCells(4, 4);
  EXPECT_EQ(window::bmpDraw(file.data(), file.size(), u.w(cells), 1, 0), 0);
  EXPECT_EQ(u.px(cells, 16, 16), kColour16[0xff0000 & 15]);
  EXPECT_EQ(u.px(cells, 32, 0), kColour16[0xffffff & 15]);
  EXPECT_EQ(u.changed(cells).size(), 2u);  // red and green are entry 0, black
}

TEST(WindowPictures, PictureReadsAFileIntoTheCurrentWindow) {
  Windows t;
  std::string path = testing::TempDir() + "qm4_window_test_" + std::to_string(getpid()) + ".bmp";
  std::vector<uint8_t> file = bmp(1, 1, {1, 2, 3, 0});
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  t.call(exec::OpPicture, {t.str(path.c_str()), 0, 0});  // no window: nothing
  int32_t w = t.open(4, 4);
  t.call(exec::OpPicture, {t.str(path.c_str()), 2, 1});
  t.call(exec::OpPicture, {t.str("/nonexistent/file.bmp"), 0, 0});
  EXPECT_EQ(t.changed(w), (Pixels{{2, 1}}));
  EXPECT_EQ(t.px(w, 2, 1), 0x030201u);
  std::remove(path.c_str());
}

TEST(WindowKeys, TheQueuePeeksTakesAndKeeps1023Codes) {
  window::KeyQueue q;
  EXPECT_EQ(q.next(false), 0u);
  q.push(0x1025);
  EXPECT_EQ(q.next(false), 0x1025u);
  EXPECT_EQ(q.next(false), 0x1025u);
  EXPECT_EQ(q.next(true), 0x1025u);
  EXPECT_EQ(q.next(true), 0u);
  for (uint32_t i = 1; i <= 1100; ++i) q.push(i);
  for (uint32_t i = 1; i <= 1023; ++i) ASSERT_EQ(q.next(true), i);
  EXPECT_EQ(q.next(true), 0u);
  q.push(7);  // room again once codes are taken
  EXPECT_EQ(q.next(true), 7u);

  Windows t;
  int32_t w = t.open(4, 4);
  window::keyPush(t.w(w), 97);
  EXPECT_EQ(t.call(exec::OpInkey, {w, 0}), 97);
  EXPECT_EQ(t.call(exec::OpInkey, {w, 2}), 97);  // only bit 0 takes
  EXPECT_EQ(t.call(exec::OpInkey, {w, 1}), 97);
  EXPECT_EQ(t.call(exec::OpInkey, {w, 1}), 0);
}

// On a virtual clock no time passes for anyone to press a key: aInkey gives
// 0 and leaves the queue as it is.
TEST(WindowKeys, OnAVirtualClockNoKeyIsPressed) {
  struct Virtual final : platform::ProgramClock {
    int64_t milliseconds() override { return 0; }
    void sleep(int64_t, bool (*)(const void*), const void*) override {}
    bool isVirtual() const override { return true; }
  } clock;
  Windows t;
  int32_t w = t.open(4, 4);
  window::keyPush(t.w(w), 97);
  platform::setProgramClock(&clock);
  EXPECT_EQ(t.call(exec::OpInkey, {w, 0}), 0);
  EXPECT_EQ(t.call(exec::OpInkey, {w, 1}), 0);
  platform::setProgramClock(nullptr);
  EXPECT_EQ(t.call(exec::OpInkey, {w, 1}), 97);
}

TEST(WindowKeys, KeysGiveTheirCodes) {
  using platform::WindowKey;
  struct Case { WindowKey key; int character; uint32_t code; } cases[] = {
      {WindowKey::Backspace, 0, 8},      {WindowKey::Tab, 0, 9},
      {WindowKey::Enter, 0, 10},         {WindowKey::Escape, 0, 27},
      {WindowKey::PageUp, 0, 0x1020},    {WindowKey::PageDown, 0, 0x1021},
      {WindowKey::End, 0, 0x1022},       {WindowKey::Home, 0, 0x1023},
      {WindowKey::Left, 0, 0x1024},      {WindowKey::Right, 0, 0x1025},
      {WindowKey::Up, 0, 0x1026},        {WindowKey::Down, 0, 0x1027},
      {WindowKey::Insert, 0, 0x1028},    {WindowKey::Delete, 0, 0x1029},
      {WindowKey::F12, 0, 0},            {WindowKey::Character, 'a', 97},
      {WindowKey::Character, 'A', 65},   {WindowKey::Character, ' ', 32},
      {WindowKey::Character, '~', 126},  {WindowKey::Character, 127, 0},
      {WindowKey::Character, 13, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(window::keyCode(k.key, k.character), k.code) << k.code;
}

TEST(WindowMouse, ThePointerIsOutsideUnlessWithinTheWindow) {
  struct Case { int32_t x, y, buttons, wantX, wantY, wantButtons; } cases[] = {
      {0, 0, 1, 0, 0, 1},        {9, 4, 7, 9, 4, 7},        {10, 4, 2, -1, -1, 2},
      {3, 5, 4, -1, -1, 4},      {-1, 2, 0, -1, -1, 0},     {2, -1, 0, -1, -1, 0},
      {-1, -1, 1, -1, -1, 1},    {5, 2, 0xff, 5, 2, 7},     {INT32_MIN, INT32_MAX, -1, -1, -1, 7},
  };
  for (const Case& k : cases) {
    window::Mouse m;
    m.point(k.x, k.y, k.buttons, 10, 5);
    window::Pointer p = m.pointer();
    EXPECT_EQ(std::vector<int32_t>({p.x, p.y, p.buttons}),
              std::vector<int32_t>({k.wantX, k.wantY, k.wantButtons}))
        << k.x << "," << k.y;
  }
}

TEST(WindowMouse, TheClickQueueKeepsOrderAndTheNewest256) {
  window::Mouse m;
  EXPECT_EQ(m.next(0), 0);
  EXPECT_EQ(m.next(1), 0);
  EXPECT_EQ(m.next(2), -1);  // nothing taken yet
  EXPECT_EQ(m.next(3), -1);
  m.click(3, 4, 2, 10, 5);
  m.click(0, 1, 1, 10, 5);  // no such kind
  m.click(6, 1, 1, 10, 5);
  m.click(5, 20, 2, 10, 5);  // outside: no position
  EXPECT_EQ(m.next(0), 3);
  EXPECT_EQ(m.next(0), 3);
  EXPECT_EQ(m.next(2), -1);
  EXPECT_EQ(m.next(1), 3);
  EXPECT_EQ(m.next(2), 4);
  EXPECT_EQ(m.next(3), 2);
  EXPECT_EQ(m.next(0), 5);  // looking does not change what was taken
  EXPECT_EQ(m.next(2), 4);
  EXPECT_EQ(m.next(1), 5);
  EXPECT_EQ(std::vector<int32_t>({m.next(2), m.next(3)}), std::vector<int32_t>({-1, -1}));
  EXPECT_EQ(m.next(1), 0);
  EXPECT_EQ(m.next(2), -1);  // an empty take keeps the last position
  for (int32_t mode : {4, -1, 99, INT32_MIN, INT32_MAX}) EXPECT_EQ(m.next(mode), 0) << mode;

  // 300 clicks into a queue of 256: the 44 oldest went, the rest in order.
  const int32_t kClicks = 300, kDropped = kClicks - window::kClickQueueEntries;
  for (int32_t i = 0; i < kClicks; ++i) m.click(1 + i % 5, i % 1000, i / 1000, 1000, 1000);
  for (int32_t i = kDropped; i < kClicks; ++i) {
    ASSERT_EQ(m.next(1), 1 + i % 5) << i;
    ASSERT_EQ(m.next(2), i) << i;
  }
  EXPECT_EQ(m.next(1), 0);
  // Leaving (the window is gone) keeps the clicks already queued.
  m.point(3, 3, 1, 10, 5);
  m.click(2, 3, 3, 10, 5);
  m.leave();
  window::Pointer p = m.pointer();
  EXPECT_EQ(std::vector<int32_t>({p.x, p.y, p.buttons}), std::vector<int32_t>({-1, -1, 0}));
  EXPECT_EQ(m.next(1), 2);
}

TEST(WindowMouse, TheBuiltInsReadTheWindowsMouse) {
  Windows t;
  int32_t ref = t.open(8, 6);
  // Headless: nothing pressed, the pointer outside, no clicks.
  EXPECT_EQ(t.call(exec::OpMouseX, {ref}), -1);
  EXPECT_EQ(t.call(exec::OpMouseY, {ref}), -1);
  EXPECT_EQ(t.call(exec::OpMouseBtn, {ref}), 0);
  for (int32_t mode : {0, 1}) EXPECT_EQ(t.call(exec::OpMouseClick, {ref, mode}), 0);
  for (int32_t mode : {2, 3}) EXPECT_EQ(t.call(exec::OpMouseClick, {ref, mode}), -1);
  // What the window thread would report.
  Window& w = t.w(ref);
  w.mouse.point(7, 5, window::kButtonLeft | window::kButtonRight, w.width, w.height);
  w.mouse.click(window::kClickWheelUp, 2, 1, w.width, w.height);
  EXPECT_EQ(t.call(exec::OpMouseX, {ref}), 7);
  EXPECT_EQ(t.call(exec::OpMouseY, {ref}), 5);
  EXPECT_EQ(t.call(exec::OpMouseBtn, {ref}), 5);
  t.log.clear();
  EXPECT_EQ(t.call(exec::OpMouseClick, {ref, 1}), 4);
  EXPECT_EQ(t.log, std::vector<std::string>{"0"});  // yields, as aInkey does
  EXPECT_EQ(t.call(exec::OpMouseClick, {ref, 2}), 2);
  EXPECT_EQ(t.call(exec::OpMouseClick, {ref, 3}), 1);
  // A closed window has the pointer outside; its queued clicks stay.
  w.mouse.click(window::kClickMiddle, 1, 1, w.width, w.height);
  t.call(exec::OpWinClose, {ref});
  EXPECT_EQ(t.call(exec::OpMouseX, {ref}), -1);
  EXPECT_EQ(t.call(exec::OpMouseY, {ref}), -1);
  EXPECT_EQ(t.call(exec::OpMouseBtn, {ref}), 0);
  EXPECT_EQ(t.call(exec::OpMouseClick, {ref, 1}), 2);
}

TEST(WindowStates, OpenCloseAndReleaseKeepTheirTimingAndStates) {
  Windows t;
  int32_t first = t.open(10, 10);
  EXPECT_EQ(t.log, (std::vector<std::string>{"64", "64"}));
  EXPECT_EQ(t.c->rt.currentWindow, first);
  EXPECT_EQ(t.call(exec::OpWinIsClose, {first}), 0);
  t.log.clear();
  int32_t second = t.open(10, 10);  // releases the first
  EXPECT_EQ(t.log, (std::vector<std::string>{"100", "100", "100", "100", "100", "100", "100",
                                             "100", "100", "100", "64", "64"}));
  EXPECT_EQ(t.call(exec::OpWinIsClose, {first}), 1);
  EXPECT_EQ(t.call(exec::OpWinIsClose, {second}), 0);
  // A released window: drawing does nothing and pixels read -1.
  t.call(exec::OpFillRect, {first, 5, 5, 0, 0, 0xff});
  t.call(exec::OpGrPrintf11, {first, 0, 0, 0xff, 0, t.str("x")});
  t.call(exec::OpEch, {first, 0, 0, 1, 0xff, 0});
  t.call(exec::OpDrawLine, {first, 0, 0, 9, 9, 0xff});
  EXPECT_EQ(t.call(exec::OpGetPix, {first, 0, 0}), -1);
  // Closing from the program: closed at once, the pause follows, even twice.
  t.log.clear();
  t.call(exec::OpWinClose, {second});
  EXPECT_EQ(t.call(exec::OpWinIsClose, {second}), 1);
  t.call(exec::OpWinClose, {second});
  EXPECT_EQ(t.log.size(), 20u);
  // A closed window still takes drawing and keeps its keys until released.
  t.call(exec::OpSetPix, {second, 1, 1, 0xff});
  EXPECT_EQ(t.call(exec::OpGetPix, {second, 1, 1}), 0xff);
  EXPECT_EQ(t.c->rt.currentWindow, second);
}

TEST(WindowStates, WaitRefreshesEvery256MsAndStopsOnCtrlC) {
  Windows t;
  int32_t w = t.open(4, 4);
  (void)w;
  struct Case { int32_t ms; std::vector<std::string> log; } cases[] = {
      {0, {}},
      {-5, {}},
      {100, {"0", "r", "64", "36"}},
      {600, {"0", "r", "64", "64", "64", "64", "0", "r", "64", "64", "64", "64", "0", "r", "64",
             "24"}},
  };
  for (const Case& k : cases) {
    t.log.clear();
    t.call(exec::OpWait, {k.ms});
    EXPECT_EQ(t.log, k.log) << k.ms;
  }
  t.c->rt.stop.store(1);
  t.log.clear();
  t.call(exec::OpWait, {100000});
  EXPECT_EQ(t.log, (std::vector<std::string>{"0", "r", "64", "64", "64", "64"}));
  t.c->rt.stop.store(0);
  // After a run, and closed windows are skipped.
  t.log.clear();
  window::flushCurrent(t.c->rt);
  EXPECT_EQ(t.log, (std::vector<std::string>{"0", "r"}));
  t.call(exec::OpWinClose, {w});
  t.log.clear();
  window::flushCurrent(t.c->rt);
  t.call(exec::OpWait, {1});
  EXPECT_EQ(t.log, (std::vector<std::string>{"0", "0", "1"}));
}

// Whether a window was shown waits for the window thread's answer while it
// is pending, polling every 10 ms for at most 5 s or until Ctrl+C, and keeps
// a shown window's answer after it closes. The sleeps stand in for the
// thread: after `polls` of them the presence becomes `then` (or Ctrl+C
// comes).
TEST(WindowStates, IsShownWaitsForTheWindowThread) {
  using window::Presence;
  struct Case {
    Presence start;
    int polls;
    Presence then;
    bool interrupt;
    bool closed;
    int32_t shown;
  } cases[] = {
      {Presence::Headless, 0, Presence::Headless, false, false, 0},
      {Presence::Shown, 0, Presence::Shown, false, false, 1},
      {Presence::Shown, 0, Presence::Shown, false, true, 1},
      {Presence::Pending, 3, Presence::Shown, false, false, 1},
      {Presence::Pending, 2, Presence::Headless, false, false, 0},
      {Presence::Pending, 1, Presence::Pending, true, false, 0},
      {Presence::Pending, window::kShownPollLimit, Presence::Pending, false, false, 0},
  };
  for (const Case& k : cases) {
    Windows t;
    int32_t ref = t.open(4, 4);
    Window& w = t.w(ref);
    std::vector<int32_t> sleeps;
    window::Options o;
    o.headless = true;
    o.sleep = [&](int32_t ms) {
      sleeps.push_back(ms);
      if (int(sleeps.size()) != k.polls) return;
      if (k.interrupt) t.c->rt.stop.store(1);
      else w.presence.store(k.then);
    };
    window::configure(t.c->rt, o);
    w.presence.store(k.start);
    if (k.closed) w.state.store(2);
    EXPECT_EQ(t.call(exec::OpWinIsShown, {ref}), k.shown) << k.polls;
    EXPECT_EQ(sleeps, std::vector<int32_t>(size_t(k.polls), window::kShownPollMs)) << k.polls;
  }
}

TEST(WindowStates, SlotsAreReusedAndTitlesCut) {
  Windows t;
  std::vector<int32_t> opened;
  for (int i = 0; i < 20; ++i) opened.push_back(t.open(2, 2));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(t.call(exec::OpWinIsClose, {opened[i]}), i == 19 ? 0 : 1);
  EXPECT_EQ(t.w(opened[15]).slot, 15);
  EXPECT_EQ(t.w(opened[16]).slot, 0);
  EXPECT_EQ(t.w(opened[19]).slot, 0);  // each open frees the one before
  std::string title(300, 't');
  int32_t w = t.call(exec::OpOpenWin, {2, 2, t.str(title.c_str())});
  EXPECT_EQ(t.w(w).title, std::string(255, 't'));
  t.call(exec::OpWindow, {3, 5});
  Window& statement = t.w(t.c->rt.currentWindow);
  EXPECT_EQ(statement.title, "graphics");
  EXPECT_EQ(statement.flags, window::kPixelWindowFlags);
}

TEST(WindowStates, ValuesThatAreNotWindowsStopTheRun) {
  Windows t;
  int32_t w = t.open(4, 4);
  int32_t text = t.str("not a window");
  int32_t array = int32_t(t.c->rt.arena.allocateArray(4));
  struct Case { int32_t opcode; std::vector<int32_t> args; std::string message; } cases[] = {
      {exec::OpSetPix, {7, 0, 0, 1}, "run error : aSetPix: 7 is not a window\n"},
      {exec::OpGetPix, {text, 0, 0}, "run error : aGetPix: " + std::to_string(text) + " is not a window\n"},
      {exec::OpFillRect, {array, 1, 1, 0, 0, 1}, "run error : aFillRect: " + std::to_string(array) + " is not a window\n"},
      {exec::OpWinIsClose, {w + 4}, "run error : AWin_isClose: " + std::to_string(w + 4) + " is not a window\n"},
      {exec::OpWinIsShown, {text}, "run error : AWin_isShown: " + std::to_string(text) + " is not a window\n"},
      {exec::OpInkey, {-1, 1}, "run error : aInkey: -1 is not a window\n"},
      {exec::OpMouseX, {w + 1}, "run error : aMouseX: " + std::to_string(w + 1) + " is not a window\n"},
      {exec::OpMouseClick, {0, 1}, "run error : aMouseClick: 0 is not a window\n"},
      {exec::OpWinClose, {0}, "run error : AWin_close: 0 is not a window\n"},
      {exec::OpGrPrintf11, {w, 0, 0, 1, 1, 2000000000}, "run error : aGrPrintf: the format 2000000000 is not a string\n"},
      {exec::OpOpenWin, {0, 10, text}, "run error : aOpenWin: a window of 0 x 10 pixels cannot be made\n"},
      {exec::OpOpenWin, {100000, 100000, text}, "run error : aOpenWin: a window of 100000 x 100000 pixels cannot be made\n"},
      {exec::OpOpenWinEx, {-1, 3, text}, "run error : aOpenWinEx: a window of -1 x 3 cells cannot be made\n"},
  };
  for (const Case& k : cases) {
    std::vector<int32_t> args = k.args;
    args.resize(12, 0);
    int32_t result = 0;
    bool ok = true;
    std::string out =
        captureStdout([&] { ok = callBuiltin(t.c->machine, k.opcode, args.data(), &result); });
    EXPECT_FALSE(ok) << k.message;
    EXPECT_EQ(out, k.message);
  }
  // A failed open leaves the current window as it was.
  EXPECT_EQ(t.c->rt.currentWindow, w);
  EXPECT_EQ(t.call(exec::OpWinIsClose, {w}), 0);
}

// Every built-in with arguments drawn from edge values, on both kinds of
// window and on released ones: nothing may crash or reach outside a buffer
// (run under the sanitizers), and each call returns.
TEST(WindowStates, AnyArgumentsAreSafe) {
  Windows t;
  int32_t array = int32_t(t.c->rt.arena.allocateArray(5));
  std::vector<int32_t> values = {0, 1, -1, 2, 3, 7, 15, 16, 17, 100, -16, 255, 65535, 0x7fffffff,
                                 -2147483647 - 1, 0x10000, -100000, array, t.str("%d %s %x"),
                                 t.str("%s"), t.str("AB0123")};
  int32_t fns[] = {exec::OpSetPix, exec::OpFillRect, exec::OpSetMode, exec::OpDrawLine,
                   exec::OpFillOvalCent, exec::OpFillOval, exec::OpGetPix, exec::OpBitBlt,
                   exec::OpGrPrintf11, exec::OpEch, exec::OpEchBox, exec::OpGetEch,
                   exec::OpInkey, exec::OpWinIsClose, exec::OpWinIsShown, exec::OpMouseX,
                   exec::OpMouseY, exec::OpMouseBtn, exec::OpMouseClick, exec::OpPcg0, exec::OpPcg1,
                   exec::OpPcg2, exec::OpPcg3};
  uint32_t seed = 12345;
  auto pick = [&](size_t n) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed % n;
  };
  // The window of the first argument is the live one, a released one or any value.
  auto calls = [&](int32_t live) {
    values.push_back(live);
    captureStdout([&] {
      for (int i = 0; i < 20000; ++i) {
        std::vector<int32_t> args(12);
        for (int32_t& v : args) v = values[pick(values.size())];
        if (pick(3) != 0) args[0] = live;
        int32_t result = 0;
        callBuiltin(t.c->machine, fns[pick(std::size(fns))], args.data(), &result);
      }
    });
  };
  calls(t.openCells(3, 2));
  calls(t.open(37, 23));
  EXPECT_EQ(t.call(exec::OpGetPix, {values[values.size() - 2], 0, 0}), -1);  // released
}

TEST(PatternGenerator, DefinesColoursPatternsAndDrawsLines) {
  Windows t;
  int32_t w = t.open(64, 64);
  t.call(exec::OpPcg1, {t.str("ff0000 00ff00")});
  t.call(exec::OpPcg1, {t.str(" 0x0000ff, 123")});  // the comma ends the list
  std::string rowA(16, 'A'), rowAB = std::string(16, 'B') + std::string(16, 'C');
  for (int i = 0; i < 16; ++i) t.call(exec::OpPcg2, {t.str(rowA.c_str())});
  for (int i = 0; i < 16; ++i) t.call(exec::OpPcg2, {t.str(rowAB.c_str())});  // B and C
  t.call(exec::OpPcg2, {t.str("0")});  // the next pattern is D
  t.call(exec::OpPcg3, {t.str("AB")});
  EXPECT_EQ(t.px(w, 0, 0), 0xff0000u);
  EXPECT_EQ(t.px(w, 15, 15), 0xff0000u);
  EXPECT_EQ(t.px(w, 16, 0), 0x00ff00u);
  EXPECT_EQ(t.px(w, 31, 15), 0x00ff00u);
  EXPECT_EQ(t.px(w, 32, 0), 0u);
  t.call(exec::OpPcg3, {t.str("CD")});  // the next line, below
  EXPECT_EQ(t.px(w, 0, 16), 0x0000ffu);
  EXPECT_EQ(t.px(w, 16, 16), 0u);  // D's first row: digit 0 is black
  EXPECT_EQ(t.px(w, 17, 16), 0u);  // the rest of the row keeps the fill colour (0)
  // Magnified: a 32 x 48 block, the cursor 48 rows further.
  t.fill(w, 0x111111);
  t.call(exec::OpPcg0, {3, 4, 2});
  t.call(exec::OpPcg0, {5, 2, 3});
  t.call(exec::OpPcg3, {t.str("A")});
  t.call(exec::OpPcg3, {t.str("A")});
  Pixels block;
  for (int y = 2; y < 64; ++y)
    for (int x = 4; x < 36; ++x) block.insert({x, y});
  EXPECT_EQ(t.changed(w, 0x111111), block);  // 2..49, then 50..63 clipped
  // Codes outside 0 to 127 are skipped; huge scales and places stay inside.
  t.call(exec::OpPcg0, {5, 1000000, 1000000});
  t.call(exec::OpPcg3, {t.str("\xc8" "A")});
  t.call(exec::OpPcg0, {3, -2147483647 - 1, 2147483647});
  t.call(exec::OpPcg3, {t.str("AAAA")});
  t.call(exec::OpPcg0, {2, 2147483647, 2147483647});
  t.call(exec::OpPcg2, {t.str("AAAA")});
  t.call(exec::OpPcg0, {1, 500, 0});
  t.call(exec::OpPcg1, {t.str("ff")});
}

TEST(PatternGenerator, TheWindowStatementStartsItAfresh) {
  Windows t;
  t.call(exec::OpWindow, {32, 16});
  t.call(exec::OpPcg1, {t.str("ffffff")});
  t.call(exec::OpPcg2, {t.str("A1234567")});
  t.call(exec::OpWindow, {32, 16});
  t.call(exec::OpPcg1, {t.str("123456")});  // defines A again
  t.call(exec::OpPcg2, {t.str("A0123456")});
  t.call(exec::OpPcg3, {t.str("A")});
  int32_t w = t.c->rt.currentWindow;
  uint32_t want[8] = {0x123456, 0x000000, 0x0000ff, 0x00ff00, 0x00ffff, 0xff0000, 0xff00ff, 0xffff00};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(t.px(w, x, 0), want[x]) << x;
  // Without a store, or with a store but no window, pcg3 draws nothing.
  Windows u;
  int32_t v = u.open(16, 16);
  u.call(exec::OpPcg0, {0, v, 0x00ff00});
  u.call(exec::OpPcg3, {u.str("A")});
  EXPECT_TRUE(u.changed(v).empty());
  u.call(exec::OpPcg0, {4, 0, 16});
  u.call(exec::OpPcg2, {u.str("A")});  // no store for a cell of width 0
  u.call(exec::OpPcg3, {u.str("A")});
  EXPECT_TRUE(u.changed(v).empty());
  u.call(exec::OpPcg0, {4, 2, 2});
  u.call(exec::OpPcg2, {u.str("")});  // a 2 x 2 store filled with green
  u.call(exec::OpPcg0, {4, 16, 16});  // the store keeps its size
  u.call(exec::OpPcg3, {u.str("Z")});
  EXPECT_EQ(u.changed(v), (Pixels{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  u.call(exec::OpPcg0, {0, 12345, 0});
  u.call(exec::OpPcg3, {u.str("A")});
}

}  // namespace
}  // namespace qm4::test

namespace qm4::test {
namespace {

TEST(WindowScale, TheScaleFitsHalfTheScreenAndStaysAllocatable) {
  struct Case {
    int scale, width, height, screenWidth, screenHeight, chosen;
  };
  const Case cases[] = {
      {1, 320, 200, 1920, 1080, 1},
      {3, 320, 200, 1920, 1080, 3},
      {12, 10, 10, 1920, 1080, 8},        // at most 8
      {0, 320, 200, 1920, 1080, 2},       // auto: 3 across, 2 down fit half the screen
      {0, 320, 200, 3840, 2160, 5},
      {0, 40, 30, 1000, 700, 8},          // auto stops at 8 too
      {0, 800, 600, 1000, 700, 1},        // never below 1
      {8, 2048, 1024, 8000, 8000, 2},     // the scaled picture stays within 2^24 pixels
      {4, 16384, 1, 100000, 100000, 1},   // and its sides within 16384
      {2, 0, 10, 1920, 1080, 1},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(platform::chooseScale(k.scale, k.width, k.height, k.screenWidth, k.screenHeight),
              k.chosen)
        << k.scale << " for " << k.width << " x " << k.height << " on " << k.screenWidth << " x "
        << k.screenHeight;
  }
  // QM4_SCALE takes 1 to 8 or auto; anything else is reported once.
  for (const char* bad : {"9", "0", "2x", "-1", "Auto"}) {
    setenv("QM4_SCALE", bad, 1);
    Context c;
    EXPECT_EQ(captureStderr([&] { window::configure(c.rt, {}); }),
              std::string("QM4_SCALE=") + bad +
                  " is not a scale from 1 to 8 or auto; windows are not scaled\n");
  }
  for (const char* good : {"1", "8", "auto", ""}) {
    setenv("QM4_SCALE", good, 1);
    Context c;
    EXPECT_EQ(captureStderr([&] { window::configure(c.rt, {}); }), "") << good;
  }
  unsetenv("QM4_SCALE");
}

}  // namespace
}  // namespace qm4::test
