// The phrase matcher: one pattern, written in the language with numbered
// wildcards, against the token sequence at a position.
#include <string>

#include "compiler/compiler.h"

namespace qm4::compiler {

namespace {

// The cached token sequence of a pattern, made on the pattern's first use.
const Tokens& cachedPattern(Compiler& c, int id, const char* text) {
  Tokens& cached = c.session.patterns[id];
  if (cached.empty()) {
    tokenize(c, text, cached);
    if (text[0] != ' ') {
      for (int32_t& code : cached) {
        if (code == tok::Bang) code = tok::MarkOne;
        else if (code == tok::Percent) code = tok::MarkRun;
        else if (code == tok::Amp) code = tok::MarkOptRun;
      }
    }
  }
  return cached;
}

// The number a wildcard's index token stands for as written in the pattern:
// its decimal digits, or -1 when it is no small decimal number.
int32_t writtenIndex(const Compiler& c, int32_t code) {
  const std::string& text = c.program.tokenText[code];
  if (text.empty() || text.size() > 3) return -1;
  int32_t n = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return -1;
    n = n * 10 + (ch - '0');
  }
  return n;
}

}  // namespace

bool matchPhrase(Compiler& c, int id, const char* pattern, const Tokens& tokens, Captures& record) {
  const Tokens& p = cachedPattern(c, id, pattern);
  const int inputSize = static_cast<int>(tokens.size());
  int i = record[0];
  // How far a form got before it failed, for the explanation of an error.
  auto fail = [&] {
    if (i > c.diag.furthest) c.diag.furthest = i;
    return false;
  };
  auto at = [&](int k) { return k >= 0 && k < inputSize ? tokens[k] : 0; };
  for (size_t k = 0; k < p.size() && p[k] != 0; ++k) {
    int32_t code = p[k];
    bool wildcard = code == tok::MarkOne || code == tok::MarkRun || code == tok::MarkOptRun;
    if (wildcard && k + 1 < p.size() && p[k + 1] != 0) {
      // The capture index is the value of the number token after the marker.
      // A program may have assigned to that literal; the captures would then
      // land where the caller does not look, so such a pattern does not match.
      int32_t n = c.program.var[p[k + 1]];
      // The range test is written so that no value of n can overflow it.
      if (n < 0 || n >= kCaptureEntries - 1 || n != writtenIndex(c, p[k + 1])) return false;
      if (code == tok::MarkOne) {
        if (at(i) != 0) {
          record[n] = i++;
          ++k;
          continue;
        }
        // A one-token wildcard at the end of the input is compared as a literal.
      } else {
        ++k;
        int32_t stop = k + 1 < p.size() ? p[k + 1] : 0;
        int depth = 0;
        record[n] = i;
        for (;;) {
          int32_t t = at(i);
          if (t == tok::Semicolon || t == 0) break;
          if (t == tok::Comma && depth == 0) break;
          if (depth == 0 && t == stop) break;
          if (t == tok::LParen || t == tok::LBracket) ++depth;
          if (t == tok::RParen || t == tok::RBracket) --depth;
          if (depth < 0) break;
          ++i;
        }
        record[n + 1] = i;
        if ((code == tok::MarkRun && record[n] == i) || depth > 0) return fail();
        continue;
      }
    }
    if (at(i) != code) return fail();
    ++i;
  }
  record[1] = i;
  return true;
}

}  // namespace qm4::compiler
