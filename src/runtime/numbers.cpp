// Reading numbers from text. Every conversion of typed or loaded text into a
// number goes through here, so a program reads the same on every host: the
// integer reader behaves as if `long` had 32 bits and saturates there, and
// the real reader knows only the "C" locale's decimal point.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <string>

#include "runtime/runtime.h"

namespace qm4 {

namespace {

bool isBlank(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
int digitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;
  return 99;
}
bool isHexDigit(char ch) { return digitValue(ch) < 16; }
bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }
char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; }

// Length of `word` (lower case) matched case-insensitively at `p`, or 0.
size_t matchWord(const char* p, const char* word) {
  size_t n = 0;
  while (word[n] && lower(p[n]) == word[n]) ++n;
  return word[n] ? 0 : n;
}

// The reading of a number beyond the range of a double, as a C library gives
// it: the largest value when its first significant digit stands far left of
// the point, else 0. `first` .. `last` is the mantissa and the exponent.
double outOfRange(const char* first, const char* last, bool hex) {
  int64_t order = 0;
  int64_t leadingFractionZeros = 0;
  bool point = false, significant = false;
  const char* p = first;
  for (; p < last && lower(*p) != (hex ? 'p' : 'e'); ++p) {
    if (*p == '.') {
      point = true;
    } else if (!significant && *p != '0') {
      significant = true;
      if (point) order = -leadingFractionZeros;
    } else if (!significant) {
      if (point) ++leadingFractionZeros;
    }
    if (significant && !point && *p != '.') ++order;
  }
  if (hex) order *= 4;
  if (p < last) order += readInteger(p + 1, 10);
  return order > 0 ? HUGE_VAL : 0.0;
}

}  // namespace

int32_t readInteger(const char* text, int base, const char** end) {
  const char* p = text;
  while (isBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isHexDigit(p[2]);
  if (base == 0) base = hexPrefix ? 16 : p[0] == '0' ? 8 : 10;
  if (base == 16 && hexPrefix) p += 2;
  // The magnitude stops growing once it is past every 32-bit value.
  constexpr uint64_t kCap = uint64_t{1} << 32;
  uint64_t magnitude = 0;
  const char* digits = p;
  for (int d; (d = digitValue(*p)) < base; ++p) {
    magnitude = magnitude * unsigned(base) + unsigned(d);
    if (magnitude > kCap) magnitude = kCap;
  }
  if (p == digits) {
    if (end) *end = text;
    return 0;
  }
  if (end) *end = p;
  if (negative) return magnitude >= uint64_t{1} << 31 ? INT32_MIN : -int32_t(magnitude);
  return magnitude > uint64_t{INT32_MAX} ? INT32_MAX : int32_t(magnitude);
}

size_t realPrefix(const char* p) {
  size_t k = 0;
  if (p[k] == '+' || p[k] == '-') ++k;
  if (size_t n = matchWord(p + k, "infinity")) return k + n;
  if (size_t n = matchWord(p + k, "inf")) return k + n;
  if (size_t n = matchWord(p + k, "nan")) {
    k += n;
    // "nan(chars)" takes the parenthesis only when it is closed.
    if (p[k] == '(') {
      size_t j = k + 1;
      while (isDigit(p[j]) || (lower(p[j]) >= 'a' && lower(p[j]) <= 'z') || p[j] == '_') ++j;
      if (p[j] == ')') k = j + 1;
    }
    return k;
  }
  const bool hex = p[k] == '0' && lower(p[k + 1]) == 'x' &&
                   (isHexDigit(p[k + 2]) || (p[k + 2] == '.' && isHexDigit(p[k + 3])));
  if (hex) k += 2;
  auto isMantissaDigit = [hex](char ch) { return hex ? isHexDigit(ch) : isDigit(ch); };
  size_t mantissa = 0;
  while (isMantissaDigit(p[k])) ++k, ++mantissa;
  if (p[k] == '.' && (mantissa > 0 || isMantissaDigit(p[k + 1]))) {
    ++k;
    while (isMantissaDigit(p[k])) ++k, ++mantissa;
  }
  if (mantissa == 0) return 0;
  // An exponent counts only when at least one digit follows its letter.
  const char mark = hex ? 'p' : 'e';
  if (lower(p[k]) == mark) {
    size_t j = k + 1;
    if (p[j] == '+' || p[j] == '-') ++j;
    if (isDigit(p[j])) {
      while (isDigit(p[j])) ++j;
      k = j;
    }
  }
  return k;
}

bool couldBecomeReal(std::string_view s) {
  size_t k = 0;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
  std::string rest;
  for (size_t j = k; j < s.size(); ++j) rest += lower(s[j]);
  if (std::string_view("infinity").substr(0, rest.size()) == rest) return true;
  if (std::string_view("nan").substr(0, rest.size()) == rest) return true;
  if (rest.compare(0, 4, "nan(") == 0) {
    for (size_t j = 4; j < rest.size(); ++j) {
      char ch = rest[j];
      if (ch == ')') return j + 1 == rest.size();
      if (!isDigit(ch) && !(ch >= 'a' && ch <= 'z') && ch != '_') return false;
    }
    return true;
  }
  size_t j = 0;
  bool hex = false;
  if (rest.size() >= 2 && rest[0] == '0' && rest[1] == 'x') {
    hex = true;
    j = 2;
  }
  auto isMantissaDigit = [hex](char ch) { return hex ? isHexDigit(ch) : isDigit(ch); };
  size_t mantissa = 0;
  while (j < rest.size() && isMantissaDigit(rest[j])) ++j, ++mantissa;
  if (j < rest.size() && rest[j] == '.') {
    ++j;
    while (j < rest.size() && isMantissaDigit(rest[j])) ++j, ++mantissa;
  }
  if (j == rest.size()) return true;
  if (mantissa == 0 || rest[j] != (hex ? 'p' : 'e')) return false;
  ++j;
  if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) ++j;
  while (j < rest.size() && isDigit(rest[j])) ++j;
  return j == rest.size();
}

double readReal(const char* text, const char** end) {
  const char* p = text;
  while (isBlank(*p)) ++p;
  const size_t length = realPrefix(p);
  if (length == 0) {
    if (end) *end = text;
    return 0;
  }
  if (end) *end = p + length;
  std::string number(p, length);
  bool negative = number[0] == '-';
  size_t k = number[0] == '+' || number[0] == '-' ? 1 : 0;
  double value = 0;
  if (matchWord(number.c_str() + k, "inf")) {
    value = HUGE_VAL;
  } else if (matchWord(number.c_str() + k, "nan")) {
    value = std::nan("");
  } else {
    bool hex = number[k] == '0' && lower(number[k + 1]) == 'x';
    const char* first = number.c_str() + k + (hex ? 2 : 0);
    const char* last = number.c_str() + number.size();
#if QM4_NO_FLOAT_FROM_CHARS
    // The browser build's C++ library reads no floating point with from_chars;
    // its C library has no locale other than "C", so strtod reads the same.
    errno = 0;
    value = std::strtod(number.c_str() + k, nullptr);
    if (errno == ERANGE) value = outOfRange(first, last, hex);
#else
    auto [ptr, error] = std::from_chars(first, last, value,
                                        hex ? std::chars_format::hex : std::chars_format::general);
    if (error == std::errc::result_out_of_range) value = outOfRange(first, last, hex);
#endif
  }
  return negative ? -value : value;
}

}  // namespace qm4
