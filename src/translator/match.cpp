// The translator's template matcher: templates compiled into token codes on
// first use and kept per slot, numbered wildcards for one token (!N), a
// balanced run (%N) and a run that may be empty (&N).
#include <cstring>

#include "translator/translator.h"

namespace qm4::translator {

namespace {

int32_t digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// A wildcard number written as C writes integers: decimal, 0x hexadecimal or
// leading-0 octal, read up to the first character that is no digit of its
// base. -1 when it is no capture number.
int32_t wildcardNumber(const char* text) {
  int32_t base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && digitValue(text[2]) < 16) {
    base = 16;
    text += 2;
  } else if (text[0] == '0') {
    base = 8;
  }
  int32_t value = 0;
  for (; digitValue(*text) < base; ++text) {
    value = value * base + digitValue(*text);
    if (value >= kCaptureEntries) return -1;
  }
  return value;
}

int32_t patternBytes(const int32_t* pattern) { return 4 * (ecCountTokens(pattern) + 1); }

// Tokenizes the template into the slot; the wildcard marks become their
// wildcard codes unless the template begins with a space.
int32_t* compilePattern(Matcher& m, const char* pattern) {
  int32_t n = 0;
  for (const char* p = pattern; *p; ++p) n += 1;  // a bound on its token count
  auto* codes = static_cast<int32_t*>(memAlloc(m.mem, 4 * (n + 1)));
  auto* starts = static_cast<char**>(memAlloc(m.mem, int32_t(sizeof(char*)) * (n + 1)));
  int32_t* compiled = nullptr;
  if (codes && starts) {
    TokenList list{codes, starts, n + 1, 0};
    ecTokenize(*m.table, pattern, list);
    compiled = static_cast<int32_t*>(memAlloc(m.mem, 4 * (list.count + 1)));
    if (compiled) {
      for (int32_t k = 0; k <= list.count; ++k) {
        int32_t code = codes[k];
        if (pattern[0] != ' ') {
          if (code == ec::Bang) code = ec::One;
          if (code == ec::Percent) code = ec::Run;
          if (code == ec::Amp) code = ec::OptionalRun;
        }
        compiled[k] = code;
      }
    }
  }
  if (codes) memFree(m.mem, 4 * (n + 1), codes);
  if (starts) memFree(m.mem, int32_t(sizeof(char*)) * (n + 1), starts);
  return compiled;
}

}  // namespace

bool ecMakeMatcher(Matcher& m, TokenTable& t, TokenList& list) {
  m = Matcher{};
  m.mem = t.mem;
  m.table = &t;
  m.list = &list;
  m.cache = static_cast<int32_t**>(memAlloc(m.mem, int32_t(sizeof(int32_t*)) * m.slotCount));
  if (!m.cache) return false;
  for (int32_t k = 0; k < m.slotCount; ++k) m.cache[k] = nullptr;
  return true;
}

void ecReleaseMatcher(Matcher& m) {
  if (!m.cache) return;
  for (int32_t k = 0; k < m.slotCount; ++k)
    if (m.cache[k]) memFree(m.mem, patternBytes(m.cache[k]), m.cache[k]);
  memFree(m.mem, int32_t(sizeof(int32_t*)) * m.slotCount, m.cache);
  m.cache = nullptr;
}

bool ecMatch(Matcher& m, int32_t slot, const char* pattern) {
  if (slot < 0 || slot >= m.slotCount) return false;
  if (!m.cache[slot]) m.cache[slot] = compilePattern(m, pattern);
  const int32_t* p = m.cache[slot];
  if (!p) {
    // A template that could not be compiled matches nothing, which would
    // leave a rewrite half done: the translation gives the source back.
    m.table->outOfMemory = true;
    return false;
  }
  const TokenList& list = *m.list;
  const int32_t* codes = list.codes;
  int32_t at = m.captures[0];
  if (at < 0 || at > list.count) return false;
  for (; *p; ++p) {
    const int32_t code = *p;
    if (code == ec::One || code == ec::Run || code == ec::OptionalRun) {
      if (p[1] == 0) return false;
      const int32_t n = wildcardNumber(m.table->texts[p[1]]);
      ++p;
      if (n < 0) return false;
      if (code == ec::One) {
        if (codes[at] == 0) return false;
        m.captures[n] = at++;
        continue;
      }
      if (n + 1 >= kCaptureEntries) return false;
      const int32_t next = p[1];
      int32_t depth = 0;
      m.captures[n] = at;
      for (;; ++at) {
        const int32_t c = codes[at];
        if (c == 0 || c == ec::Semicolon) break;
        if (depth == 0 && (c == ec::Comma || c == next)) break;
        if (c == ec::LParen || c == ec::LBracket) ++depth;
        if ((c == ec::RParen || c == ec::RBracket) && --depth < 0) {
          depth = 0;
          break;
        }
      }
      m.captures[n + 1] = at;
      if ((code == ec::Run && at == m.captures[n]) || depth > 0) return false;
      continue;
    }
    if (codes[at] != code) return false;
    ++at;
  }
  m.captures[1] = at;
  return true;
}

}  // namespace qm4::translator
