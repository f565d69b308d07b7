// The built-ins that touch neither a window nor a sound device: console
// output and input, string search, integer and fixed-point helpers, the
// 16-colour table and the xorshift random generator.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "runtime/runtime.h"

namespace qm4 {

const int32_t kColour16[kPaletteColours] = {QM4_COLOUR16};

namespace {

struct ConsoleSink : FormatSink {
  explicit ConsoleSink(const Runtime& rt) : rt(rt) {}
  void write(const char* text, size_t length) override { std::fwrite(text, 1, length, stdout); }
  bool stopped() const override { return rt.stop.load(std::memory_order_relaxed) != 0; }
  const Runtime& rt;
};

int32_t printValues(Runtime& rt, const char* format, const int32_t* values, int count) {
  ConsoleSink sink(rt);
  std::string error;
  int64_t n = formatValues(rt.arena, format, values, count, sink, error);
  if (n < 0) {
    runError(rt, "%s", error.c_str());
    return 0;
  }
  return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

// Truncates toward zero, with NaN and out-of-range values at INT32_MIN as the
// processor's conversion gives them.
int32_t truncateToInt(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return int32_t(v);
}
constexpr double kTurnToRadians = 9.587379924285257e-05;  // 2 pi / 65536

// After a number: skips blanks, and the line end when nothing else follows.
void dropBlankRest() {
  int ch;
  while ((ch = platform::readChar()) == ' ' || ch == '\t' || ch == '\r') {
  }
  if (ch != '\n') platform::unreadChar(ch);
}
void dropLine() {
  int ch;
  while ((ch = platform::readChar()) != '\n' && ch != EOF) {
  }
}

// The elements from .. to-1 of the array, indexed by their own numbers, or
// nullptr after a fault naming `name`.
const int32_t* arrayRange(Runtime& rt, const char* name, int32_t array, int32_t from, int32_t to) {
  if (!rt.arena.element(uint32_t(array), from) || !rt.arena.element(uint32_t(array), to - 1)) {
    runError(rt, "%s: elements %d to %d are outside the array", name, from, to - 1);
    return nullptr;
  }
  return rt.arena.element(uint32_t(array), from) - int64_t(from);
}

}  // namespace

}  // namespace qm4

using qm4::Runtime;

extern "C" {

int32_t qm4i_printf3(qm4rt* rt, qm4_format format, int32_t v1, int32_t v2) {
  const int32_t values[] = {v1, v2};
  return qm4::printValues(*rt, format.text, values, 2);
}

int32_t qm4i_printf7(qm4rt* rt, qm4_format format, int32_t v1, int32_t v2, int32_t v3, int32_t v4,
                    int32_t v5, int32_t v6) {
  const int32_t values[] = {v1, v2, v3, v4, v5, v6};
  return qm4::printValues(*rt, format.text, values, 6);
}

void qm4i_pr(qm4rt* rt, int32_t value) {
  // A program on the C face ends at the print limit as a run does (the
  // executor counts in a register of its own run by the same rule).
  if (qm4::printLimitReached(rt->printLimit, rt->printCount)) {
    qm4::printLimitLine(rt->printLimit);
    qm4::endProgram(*rt, 0);
  }
  std::printf("%d ", value);
}

void qm4i_pris(qm4rt*, int32_t value) { std::printf("%d ", value); }

void qm4i_prs(qm4rt*, const char* text) {
  std::fputs(text ? text : "(null)", stdout);
  std::fputc(' ', stdout);
}

void qm4i_prsp(qm4rt*) { std::fputc(' ', stdout); }
void qm4i_prlf(qm4rt*) { std::fputc('\n', stdout); }

void qm4i_CLS(qm4rt*) {
  // What the terminal's clear command writes: home, clear screen, clear
  // scroll-back. A file or pipe gets nothing.
  if (qm4::platform::outputIsTerminal()) std::fputs("\033[H\033[2J\033[3J", stdout);
}

int32_t qm4i_aInput(qm4rt* rt, const char* prompt) {
  using qm4::platform::readChar;
  if (rt->refreshCurrentWindow) rt->refreshCurrentWindow(*rt);
  if (prompt) std::fputs(prompt, stdout);
  std::fflush(stdout);
  // As "%lf" reads: blanks and line ends are skipped, then characters are
  // taken while they can still start a number; what they hold must be one.
  int ch;
  while ((ch = readChar()) == ' ' || (ch >= '\t' && ch <= '\r')) {
  }
  std::string text;
  while (ch != EOF && text.size() < size_t(qm4::kLineBytes - 1) &&
         qm4::couldBecomeReal(text + char(ch))) {
    text += char(ch);
    ch = readChar();
  }
  qm4::platform::unreadChar(ch);
  if (text.empty() || qm4::realPrefix(text.c_str()) != text.size()) {
    // No number: the result is 0 and the offending text is dropped, so the
    // next read does not stumble over it again.
    if (ch == EOF && text.empty()) qm4::platform::clearInputEnd();
    else qm4::dropLine();
    return 0;
  }
  double value = qm4::readReal(text.c_str());
  qm4::dropBlankRest();
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return int32_t(value);
}

const char* qm4i_strchr(qm4rt*, const char* text, int32_t character) {
  return qm4_find_char(text, character);
}

int32_t qm4i_aRgb8(qm4rt*, int32_t r, int32_t g, int32_t b) {
  return qm4_rgb8(r, g, b);
}

int32_t qm4i_aFf16Sqrt(qm4rt*, int32_t x) {
  return qm4::truncateToInt(std::sqrt(double(x) / 65536.0) * 65536.0);
}
int32_t qm4i_aFf16Sin(qm4rt*, int32_t angle) {
  return qm4::truncateToInt(std::sin(double(angle) * qm4::kTurnToRadians) * 65536.0);
}
int32_t qm4i_aFf16Cos(qm4rt*, int32_t angle) {
  return qm4::truncateToInt(std::cos(double(angle) * qm4::kTurnToRadians) * 65536.0);
}
int32_t qm4i_aMul64Shr(qm4rt*, int32_t a, int32_t b, int32_t shift) { return qm4::mul64Shr(a, b, shift); }

int32_t qm4i_aArgMaxLstInt(qm4rt* rt, int32_t array, int32_t from, int32_t to) {
  if (from >= to) return from;
  const int32_t* e = qm4::arrayRange(*rt, "aArgMaxLstInt", array, from, to);
  return e ? qm4_argmax_last(e, from, to) : 0;
}

int32_t qm4i_aArgMaxRndInt(qm4rt* rt, int32_t array, int32_t from, int32_t to) {
  if (from >= to) return from;
  const int32_t* e = qm4::arrayRange(*rt, "aArgMaxRndInt", array, from, to);
  return e ? qm4_argmax_random(e, from, to, &rt->rngState) : 0;
}

int32_t qm4i_AWin_col16(qm4rt*, int32_t index) { return qm4::kColour16[index & 15]; }

void qm4i_AUpdateMinMax(qm4rt*, int32_t* min, int32_t* max, int32_t value) {
  qm4::updateMinMax(*min, *max, value);
}

void qm4i_ASwapTmp(qm4rt*, int32_t* a, int32_t* b, int32_t* scratch) {
  qm4::swapThrough(*a, *b, *scratch);
}

int32_t qm4i_aSaturateInt(qm4rt*, int32_t value, int32_t low, int32_t high) {
  return qm4_saturate_int(value, low, high);
}

int32_t qm4i_aMaxInt(qm4rt*, int32_t a, int32_t b) { return qm4_max_int(a, b); }
int32_t qm4i_aMoveDx(qm4rt*, int32_t key) { return qm4_move_dx(key); }
int32_t qm4i_aMoveDy(qm4rt*, int32_t key) { return qm4_move_dy(key); }

int32_t qm4i_aRnd(qm4rt* rt, int32_t bound) { return int32_t(qm4::nextRandom(*rt, uint32_t(bound))); }
void qm4i_aXorShift32_seed(qm4rt* rt, int32_t seed) { qm4::seedRandom(*rt, seed); }

void qm4i_aPrintTime(qm4rt* rt) { qm4::printElapsed(rt->startClock); }

void qm4i_END(qm4rt* rt) { qm4::endProgram(*rt, 0); }

}  // extern "C"
