// The built-ins that touch neither a window nor a sound device: console
// output and input, string search, integer and fixed-point helpers, the
// 16-colour table and the xorshift random generator; and the registration
// table that ties every built-in opcode to its operation.
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/desktop.h"
#include "exec/builtins.h"
#include "sound/sound.h"
#include "window/window.h"

namespace qm4::exec {

namespace {

struct ConsoleSink : FormatSink {
  explicit ConsoleSink(const Context& c) : c(c) {}
  void write(const char* text, size_t length) override { std::fwrite(text, 1, length, stdout); }
  bool stopped() const override { return c.stop.load(std::memory_order_relaxed) != 0; }
  const Context& c;
};

bool printfValues(Context& c, const int32_t* a, int count, int32_t* result) {
  const char* format = c.arena.string(uint32_t(a[0]));
  if (!format) return runError(c, "printf: the format %d is not a string", a[0]);
  ConsoleSink sink(c);
  std::string error;
  int64_t n = formatValues(c.arena, format, a + 1, count, sink, error);
  if (n < 0) return runError(c, "%s", error.c_str());
  *result = n > INT32_MAX ? INT32_MAX : int32_t(n);
  return true;
}
bool printf3(Context& c, const int32_t* a, int32_t* r) { return printfValues(c, a, 2, r); }
bool printf7(Context& c, const int32_t* a, int32_t* r) { return printfValues(c, a, 6, r); }

bool pris(Context&, const int32_t* a, int32_t*) {
  std::printf("%d ", a[0]);
  return true;
}
bool prs(Context& c, const int32_t* a, int32_t*) {
  const char* text = stringArgument(c, a[0], "prs");
  if (!text) return false;
  std::fputs(text, stdout);
  std::fputc(' ', stdout);
  return true;
}
bool prsp(Context&, const int32_t*, int32_t*) {
  std::fputc(' ', stdout);
  return true;
}
bool prlf(Context&, const int32_t*, int32_t*) {
  std::fputc('\n', stdout);
  return true;
}
bool cls(Context&, const int32_t*, int32_t*) {
  // What the terminal's clear command writes: home, clear screen, clear
  // scroll-back. A file or pipe gets nothing.
  if (isatty(STDOUT_FILENO)) std::fputs("\033[H\033[2J\033[3J", stdout);
  return true;
}

// Skips blanks after a number; a line holding nothing else is consumed.
void dropBlankRest() {
  int ch;
  while ((ch = std::getchar()) == ' ' || ch == '\t' || ch == '\r') {
  }
  if (ch != '\n' && ch != EOF) std::ungetc(ch, stdin);
}
void dropLine() {
  int ch;
  while ((ch = std::getchar()) != '\n' && ch != EOF) {
  }
}

bool input(Context& c, const int32_t* a, int32_t* result) {
  window::flushCurrent(c);
  if (a[0] != 0) {
    const char* prompt = stringArgument(c, a[0], "aInput");
    if (!prompt) return false;
    std::fputs(prompt, stdout);
  }
  std::fflush(stdout);
  // As "%lf" reads: blanks and line ends are skipped, then characters are
  // taken while they can still start a number; what they hold must be one.
  int ch;
  while ((ch = std::getchar()) == ' ' || (ch >= '\t' && ch <= '\r')) {
  }
  std::string text;
  while (ch != EOF && text.size() < size_t(kLineBytes - 1) &&
         couldBecomeReal(text + char(ch))) {
    text += char(ch);
    ch = std::getchar();
  }
  if (ch != EOF) std::ungetc(ch, stdin);
  if (text.empty() || realPrefix(text.c_str()) != text.size()) {
    // No number: the result is 0 and the offending text is dropped, so the
    // next read does not stumble over it again.
    if (ch == EOF && text.empty()) std::clearerr(stdin);
    else dropLine();
    *result = 0;
    return true;
  }
  double value = readReal(text.c_str());
  dropBlankRest();
  if (std::isnan(value)) *result = 0;
  else if (value >= 2147483647.0) *result = INT32_MAX;
  else if (value <= -2147483648.0) *result = INT32_MIN;
  else *result = int32_t(value);
  return true;
}

bool strchrOp(Context& c, const int32_t* a, int32_t* result) {
  if (a[0] == 0) {
    *result = 0;
    return true;
  }
  size_t length;
  const char* text = c.arena.string(uint32_t(a[0]), &length);
  if (!text) return runError(c, "strchr: %d is not a string", a[0]);
  char wanted = char(a[1] & 0xff);
  const void* hit = wanted == 0 ? text + length : std::memchr(text, wanted, length);
  *result = hit ? int32_t(a[0] + (static_cast<const char*>(hit) - text)) : 0;
  return true;
}

bool rgb8(Context&, const int32_t* a, int32_t* result) {
  *result = int32_t((uint32_t(a[0]) << 16) | (uint32_t(a[1]) << 8) | uint32_t(a[2]));
  return true;
}

// Truncates toward zero, with NaN and out-of-range values at INT32_MIN as the
// processor's conversion gives them.
int32_t truncateToInt(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return int32_t(v);
}
constexpr double kTurnToRadians = 9.587379924285257e-05;  // 2 pi / 65536
bool ff16Sqrt(Context&, const int32_t* a, int32_t* result) {
  *result = truncateToInt(std::sqrt(double(a[0]) / 65536.0) * 65536.0);
  return true;
}
bool ff16Sin(Context&, const int32_t* a, int32_t* result) {
  *result = truncateToInt(std::sin(double(a[0]) * kTurnToRadians) * 65536.0);
  return true;
}
bool ff16Cos(Context&, const int32_t* a, int32_t* result) {
  *result = truncateToInt(std::cos(double(a[0]) * kTurnToRadians) * 65536.0);
  return true;
}
bool mul64Shr(Context&, const int32_t* a, int32_t* result) {
  int64_t product = int64_t(a[0]) * int64_t(a[1]);
  *result = int32_t(uint32_t(uint64_t(product >> (a[2] & 63))));
  return true;
}

// Checks that elements from .. to-1 of the array exist.
bool checkRange(Context& c, const char* name, int32_t array, int32_t from, int32_t to) {
  if (!c.arena.element(uint32_t(array), from) || !c.arena.element(uint32_t(array), to - 1))
    return runError(c, "%s: elements %d to %d are outside the array", name, from, to - 1);
  return true;
}
bool argMaxLstInt(Context& c, const int32_t* a, int32_t* result) {
  int32_t from = a[1], to = a[2];
  if (from >= to) {
    *result = from;
    return true;
  }
  if (!checkRange(c, "aArgMaxLstInt", a[0], from, to)) return false;
  const int32_t* e = c.arena.element(uint32_t(a[0]), from) - int64_t(from);
  int32_t best = from, m = e[from];
  for (int32_t i = from; i < to; ++i) {
    if (e[i] >= m) {
      m = e[i];
      best = i;
    }
  }
  *result = best;
  return true;
}
bool argMaxRndInt(Context& c, const int32_t* a, int32_t* result) {
  int32_t from = a[1], to = a[2];
  if (from >= to) {
    *result = from;
    return true;
  }
  if (!checkRange(c, "aArgMaxRndInt", a[0], from, to)) return false;
  const int32_t* e = c.arena.element(uint32_t(a[0]), from) - int64_t(from);
  int32_t n = to - from;
  AMem0* mem = c.runtime.mem;
  auto* flag = static_cast<uint8_t*>(memAlloc(mem, n));
  if (!flag) return runError(c, "aArgMaxRndInt: out of memory");
  int32_t best = from, m = e[from];
  for (int32_t i = from; i < to; ++i) {
    if (e[i] > m) {
      m = e[i];
      best = i;
    }
    flag[i - from] = e[i] == m;
  }
  uint32_t count = 0;
  for (int32_t k = best - from; k < n; ++k) count += flag[k];
  uint32_t r = nextRandom(c, count);
  for (int32_t i = best; i < to; ++i) {
    if (!flag[i - from]) continue;
    if (r == 0) {
      *result = i;
      break;
    }
    --r;
  }
  memFree(mem, n, flag);
  return true;
}

bool winCol16(Context&, const int32_t* a, int32_t* result) {
  *result = window::kColour16[a[0] & 15];
  return true;
}
bool saturateInt(Context&, const int32_t* a, int32_t* result) {
  int32_t r = a[0];
  if (r < a[1]) r = a[1];
  if (r > a[2]) r = a[2];
  *result = r;
  return true;
}
bool maxInt(Context&, const int32_t* a, int32_t* result) {
  *result = a[0] > a[1] ? a[0] : a[1];
  return true;
}
bool moveDx(Context&, const int32_t* a, int32_t* result) {
  *result = a[0] == 0x1024 ? -1 : a[0] == 0x1025 ? 1 : 0;
  return true;
}
bool moveDy(Context&, const int32_t* a, int32_t* result) {
  *result = a[0] == 0x1026 ? -1 : a[0] == 0x1027 ? 1 : 0;
  return true;
}
bool rnd(Context& c, const int32_t* a, int32_t* result) {
  *result = int32_t(nextRandom(c, uint32_t(a[0])));
  return true;
}
bool xorShift32Seed(Context& c, const int32_t* a, int32_t*) {
  seedRandom(c, a[0]);
  return true;
}

struct Registration {
  int32_t opcode;
  BuiltinEntry entry;
};

// Every built-in opcode that the executor does not run inline.
constexpr Registration kRegistrations[] = {
    {OpPrintf3, {"printf", printf3, 2, 3}},
    {OpPrintf7, {"printf", printf7, 2, 7}},
    {OpOpenWin, {"aOpenWin", window::openWin, 2, 3}},
    {OpSetPix, {"aSetPix", window::setPix, 2, 4}},
    {OpRgb8, {"aRgb8", rgb8, 2, 3}},
    {OpFillRect, {"aFillRect", window::fillRect, 2, 6}},
    {OpSetMode, {"aSetMode", window::setMode, 2, 2}},
    {OpDrawLine, {"aDrawLine", window::drawLine, 2, 6}},
    {OpFillOvalCent, {"aFillOvalCent", window::fillOvalCent, 2, 6}},
    {OpWait, {"aWait", window::wait, 2, 1}},
    {OpFf16Sqrt, {"aFf16Sqrt", ff16Sqrt, 2, 1}},
    {OpFf16Sin, {"aFf16Sin", ff16Sin, 2, 1}},
    {OpFf16Cos, {"aFf16Cos", ff16Cos, 2, 1}},
    {OpWinIsClose, {"AWin_isClose", window::winIsClose, 2, 1}},
    {OpMul64Shr, {"aMul64Shr", mul64Shr, 2, 3}},
    {OpArgMaxLstInt, {"aArgMaxLstInt", argMaxLstInt, 2, 3}},
    {OpWinCol16, {"AWin_col16", winCol16, 2, 1}},
    {OpOpenWinEx, {"aOpenWinEx", window::openWinEx, 2, 3}},
    {OpEchBox, {"aEchBox", window::echBox, 2, 8}},
    {OpEch, {"aEch", window::ech, 2, 6}},
    {OpRnd, {"aRnd", rnd, 2, 1}},
    {OpGetEch, {"aGetEch", window::getEch, 2, 3}},
    {OpArgMaxRndInt, {"aArgMaxRndInt", argMaxRndInt, 2, 3}},
    {OpOpenPlay16, {"aOpenPlay16", sound::openPlay16, 2, 1}},
    {OpPlayMml, {"APlay_mml", sound::playMml, 2, 3}},
    {OpPlayRun, {"APlay_run", sound::playRun, 2, 1}},
    {OpPrsp, {"prsp", prsp, 2, 0}},
    {OpPrlf, {"prlf", prlf, 2, 0}},
    {OpPrs, {"prs", prs, 2, 1}},
    {OpInput, {"aInput", input, 2, 1}},
    {OpPcg0, {"pcg0", window::pcg0, 1, 3}},
    {OpPcg1, {"pcg1", window::pcg1, 1, 1}},
    {OpPcg2, {"pcg2", window::pcg2, 1, 1}},
    {OpPcg3, {"pcg3", window::pcg3, 1, 1}},
    {OpWindow, {"window", window::windowStatement, 1, 2}},
    {OpBitBlt, {"aBitBlt", window::bitBlt, 2, 6}},
    {OpGrPrintf7, {"aGrPrintf", window::grPrintf, 2, 7}},
    {OpGrPrintf11, {"aGrPrintf", window::grPrintf, 2, 11}},
    {OpXorShift32Seed, {"aXorShift32_seed", xorShift32Seed, 2, 1}},
    {OpInkey, {"aInkey", window::inkey, 2, 2}},
    {OpMoveDx, {"aMoveDx", moveDx, 2, 1}},
    {OpSaturateInt, {"aSaturateInt", saturateInt, 2, 3}},
    {OpMaxInt, {"aMaxInt", maxInt, 2, 2}},
    {OpWinClose, {"AWin_close", window::winClose, 2, 1}},
    {OpFillOval, {"aFillOval", window::fillOval, 2, 6}},
    {OpMoveDy, {"aMoveDy", moveDy, 2, 1}},
    {OpPlay, {"play", sound::play0, 2, 1}},
    {OpPlay1, {"play1", sound::play1, 2, 1}},
    {OpPlay2, {"play2", sound::play2, 2, 1}},
    {OpPlay3, {"play3", sound::play3, 2, 1}},
    {OpPlay4, {"play4", sound::play4, 2, 1}},
    {OpPlay5, {"play5", sound::play5, 2, 1}},
    {OpPris, {"pris", pris, 2, 1}},
    {OpStrchr, {"strchr", strchrOp, 2, 2}},
    {OpGetPix, {"aGetPix", window::getPix, 2, 3}},
    {OpPicture, {"PICTURE", window::picture, 2, 3}},
    {OpCls, {"CLS", cls, 2, 0}},
    {OpWinPos, {"WINPOS", desktop::winPos, 2, 3}},
    {OpWinSiz, {"WINSIZ", desktop::winSiz, 2, 3}},
};

struct BuiltinTable {
  BuiltinEntry entries[kOpcodeCount] = {};
  BuiltinTable() {
    for (const Registration& r : kRegistrations) entries[r.opcode] = r.entry;
  }
};
const BuiltinTable kTable;

}  // namespace

const BuiltinEntry& builtinEntry(int32_t opcode) { return kTable.entries[opcode]; }

}  // namespace qm4::exec
