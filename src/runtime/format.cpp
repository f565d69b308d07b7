// The printf formatter: walks a format string and takes each conversion's
// value from a list of 32-bit values, so no host printf ever sees them.
// Padding is written in pieces, so a huge width costs output, not memory.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/runtime.h"

namespace qm4 {

namespace {

// Counts what reaches the sink and writes runs of a fill character.
struct Writer {
  FormatSink& sink;
  int64_t written = 0;
  void put(const char* s, size_t n) {
    if (n == 0) return;
    sink.write(s, n);
    written += int64_t(n);
  }
  // A long run of padding stops early when the sink asks, so Ctrl+C ends it.
  void fill(char ch, int64_t n) {
    char block[4096];
    std::memset(block, ch, sizeof block);
    while (n > 0 && !sink.stopped()) {
      size_t piece = size_t(std::min<int64_t>(n, sizeof block));
      put(block, piece);
      n -= int64_t(piece);
    }
  }
};

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int64_t width = 0;
  int64_t precision = -1;
};

// Longest precision handed to the host for floating conversions; the digits
// past it are zero for every value a 32-bit slot can hold.
constexpr int kMaxFloatPrecision = 1000;

// Writes `body` (with an optional sign or prefix) padded to the width.
void emitPadded(Writer& w, const Spec& s, const char* prefix, const char* body, size_t bodyLen,
                int64_t zeroPad) {
  size_t prefixLen = std::strlen(prefix);
  int64_t len = int64_t(prefixLen) + zeroPad + int64_t(bodyLen);
  int64_t pad = s.width > len ? s.width - len : 0;
  if (!s.left) w.fill(' ', pad);
  w.put(prefix, prefixLen);
  w.fill('0', zeroPad);
  w.put(body, bodyLen);
  if (s.left) w.fill(' ', pad);
}

void emitInteger(Writer& w, Spec s, char conv, int32_t value) {
  char digits[40];
  const char* prefix = "";
  uint32_t u = uint32_t(value);
  bool negative = false;
  if (conv == 'd' || conv == 'i') {
    negative = value < 0;
    u = negative ? 0u - u : u;
  }
  int base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  const char* set = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  size_t n = 0;
  char rev[40];
  for (uint32_t v = u; v; v /= base) rev[n++] = set[v % base];
  for (size_t i = 0; i < n; ++i) digits[i] = rev[n - 1 - i];
  // A precision of 0 prints nothing for the value 0.
  if (n == 0 && s.precision != 0) digits[n++] = '0';
  int64_t zeroPad = s.precision > int64_t(n) ? s.precision - int64_t(n) : 0;
  if (conv == 'd' || conv == 'i') {
    prefix = negative ? "-" : s.plus ? "+" : s.space ? " " : "";
  } else if (s.alt && conv == 'o') {
    if (zeroPad == 0 && (n == 0 || digits[0] != '0')) zeroPad = 1;
  } else if (s.alt && u != 0 && (conv == 'x' || conv == 'X')) {
    prefix = conv == 'x' ? "0x" : "0X";
  }
  if (s.zero && !s.left && s.precision < 0) {
    int64_t len = int64_t(std::strlen(prefix)) + zeroPad + int64_t(n);
    if (s.width > len) zeroPad += s.width - len;
  }
  emitPadded(w, s, prefix, digits, n, zeroPad);
}

void emitFloat(Writer& w, Spec s, char conv, int32_t value) {
  char fmt[16];
  size_t k = 0;
  fmt[k++] = '%';
  if (s.plus) fmt[k++] = '+';
  if (s.space) fmt[k++] = ' ';
  if (s.alt) fmt[k++] = '#';
  fmt[k++] = '.';
  fmt[k++] = '*';
  fmt[k++] = conv;
  fmt[k] = 0;
  int precision = s.precision < 0 ? (conv == 'a' || conv == 'A' ? -1 : 6)
                                  : int(std::min<int64_t>(s.precision, kMaxFloatPrecision));
  char buffer[kMaxFloatPrecision + 400];
  int n = std::snprintf(buffer, sizeof buffer, fmt, precision, double(value));
  if (n < 0) return;
  size_t len = std::min<size_t>(size_t(n), sizeof buffer - 1);
  // Zero padding goes after the sign (and after "0x" for %a).
  const char* body = buffer;
  char sign[3] = {0, 0, 0};
  if (len && (buffer[0] == '-' || buffer[0] == '+' || buffer[0] == ' ')) {
    sign[0] = buffer[0];
    ++body;
    --len;
  }
  // For %a the zero padding goes after "0x" as well.
  if ((conv == 'a' || conv == 'A') && len >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    char prefix[4];
    std::snprintf(prefix, sizeof prefix, "%s%c%c", sign, body[0], body[1]);
    body += 2;
    len -= 2;
    int64_t zeroPad = 0;
    int64_t total = int64_t(std::strlen(prefix)) + int64_t(len);
    if (s.zero && !s.left && s.width > total) zeroPad = s.width - total;
    emitPadded(w, s, prefix, body, len, zeroPad);
    return;
  }
  int64_t zeroPad = 0;
  if (s.zero && !s.left) {
    int64_t total = int64_t(std::strlen(sign)) + int64_t(len);
    if (s.width > total) zeroPad = s.width - total;
  }
  emitPadded(w, s, sign, body, len, zeroPad);
}

// The largest width or precision: a C printf takes them as an int.
constexpr int64_t kMaxCount = 2147483647;

// Reads a decimal count, saturating just above the largest one.
int64_t readCount(const char*& p) {
  int64_t n = 0;
  while (*p >= '0' && *p <= '9') {
    n = std::min<int64_t>(n * 10 + (*p - '0'), kMaxCount + 1);
    ++p;
  }
  return n;
}

}  // namespace

int64_t formatValues(const Arena& arena, const char* format, const int32_t* values, int count,
                     FormatSink& sink, std::string& error) {
  Writer w{sink};
  int next = 0;
  auto take = [&]() -> int32_t { return next < count ? values[next++] : (++next, 0); };
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      const char* q = std::strchr(p, '%');
      size_t n = q ? size_t(q - p) : std::strlen(p);
      w.put(p, n);
      p += n;
      continue;
    }
    const char* start = p++;
    Spec s;
    for (;; ++p) {
      if (*p == '-') s.left = true;
      else if (*p == '+') s.plus = true;
      else if (*p == ' ') s.space = true;
      else if (*p == '#') s.alt = true;
      else if (*p == '0') s.zero = true;
      else break;
    }
    if (*p == '*') {
      ++p;
      int32_t v = take();
      if (v < 0) {
        s.left = true;
        s.width = -int64_t(v);
      } else {
        s.width = v;
      }
    } else {
      s.width = readCount(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        int32_t v = take();
        s.precision = v < 0 ? -1 : v;
      } else {
        s.precision = readCount(p);
      }
    }
    if (s.width > kMaxCount || s.precision > kMaxCount) {
      error = "printf: a width or precision above 2147483647";
      return -1;
    }
    // Length modifiers: h and hh narrow the value as a C printf does; the
    // others leave a 32-bit value as it is.
    int shorts = 0;
    while (*p == 'h' || *p == 'l' || *p == 'j' || *p == 'z' || *p == 't' || *p == 'L') shorts += *p++ == 'h';
    char conv = *p;
    if (conv) ++p;
    switch (conv) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
        int32_t v = take();
        bool isSigned = conv == 'd' || conv == 'i';
        if (shorts == 1) v = isSigned ? int32_t(int16_t(v)) : int32_t(uint16_t(v));
        if (shorts >= 2) v = isSigned ? int32_t(int8_t(v)) : int32_t(uint8_t(v));
        emitInteger(w, s, conv, v);
        break;
      }
      case 'c': {
        char ch = char(take());
        emitPadded(w, s, "", &ch, 1, 0);
        break;
      }
      case 's': {
        uint32_t ref = uint32_t(take());
        const char* text = "(null)";
        size_t len = 6;
        if (ref != 0) {
          text = arena.string(ref, &len);
          if (!text) {
            error = "printf: %s reference outside the memory of the program";
            return -1;
          }
        }
        if (s.precision >= 0 && int64_t(len) > s.precision) len = size_t(s.precision);
        emitPadded(w, s, "", text, len, 0);
        break;
      }
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        emitFloat(w, s, conv, take());
        break;
      case 'n':
        take();
        break;
      case '%':
        w.put("%", 1);
        break;
      default:
        // Not a conversion we know: the text stands as written.
        w.put(start, size_t(p - start));
        break;
    }
  }
  return w.written;
}

}  // namespace qm4
