// The token table and the lexer: every distinct token text gets a code for the
// life of the process, and the code's variable slot gets the token's value.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/compiler.h"

namespace qm4::compiler {

namespace {

constexpr const char* kPredefinedText =
    "; : ! == != < >= <= > ( ) [ ] { } + - * / % & ^ >> ++ = , .! .% .& 0 1 && || "
    "_t0 _t1 _t2 _t3 _t4 _t5 _t6 _t7 _t8 _t9 :< :<= _tc0 += -= *= /= %= &= ^= >>=";

bool isWordChar(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
         ch == '_';
}
bool isOperatorChar(unsigned char ch) { return ch && std::strchr("=+-*/!%&^~|<>?:.#", ch); }
bool isSingleChar(unsigned char ch) { return ch && std::strchr("(){}[];,", ch); }
bool isShiftJisLead(unsigned char ch) { return (ch >= 0x80 && ch <= 0x9f) || (ch >= 0xe0 && ch <= 0xfe); }

// A number token's value: decimal, "0x" hexadecimal or "0" octal, saturated
// to the signed 32-bit range; 0 for a token that starts with no digit.
int32_t numberValue(const std::string& text) { return readInteger(text.c_str(), 0); }

// The characters between the quotes of a string literal, with \n, \r and
// \<char> decoded and Shift_JIS pairs kept whole.
std::string decodeString(const std::string& token) {
  std::string out;
  size_t end = token.size() >= 2 ? token.size() - 1 : 1;  // one past the last content char
  for (size_t i = 1; i < end; ++i) {
    unsigned char ch = static_cast<unsigned char>(token[i]);
    if (isShiftJisLead(ch)) {
      out += char(ch);
      if (i + 1 < end) out += token[++i];
    } else if (ch == '\\' && i + 1 < token.size()) {
      // A backslash in the last content position takes the closing quote.
      char next = token[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += char(ch);
    }
  }
  return out;
}

}  // namespace

int32_t internToken(Session& s, std::string_view text) {
  exec::Program& program = s.machine.program;
  std::string key(text);
  if (auto it = s.tokenIndex.find(key); it != s.tokenIndex.end()) return it->second;
  if (s.tokenCount > kMaxTokenCode) capacityExhausted(s.machine.rt, "too many tokens");
  int32_t code = s.tokenCount++;
  program.tokenText[code] = key;
  s.tokenIndex.emplace(key, code);
  int32_t value = numberValue(key);
  if (!key.empty() && key[0] == '"') {
    value = static_cast<int32_t>(s.machine.rt.arena.allocateString(decodeString(key)));
  } else if (!key.empty() && key[0] == '\'') {
    value = key.size() > 1 ? static_cast<int8_t>(key[1]) : 0;
  }
  program.var[code] = value;
  return code;
}

bool tokenize(Compiler& c, const char* text, Tokens& out, std::vector<int32_t>* lines,
              std::vector<int32_t>* offsets) {
  out.clear();
  if (lines) lines->clear();
  if (offsets) offsets->clear();
  if (!text) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int line = 1;
  while (*p) {
    unsigned char ch = *p;
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
      if (ch == '\n') ++line;
      ++p;
      continue;
    }
    if (ch == '/' && p[1] == '/') {
      while (*p && *p != '\n') ++p;
      continue;
    }
    const unsigned char* q = p;
    if (isSingleChar(ch)) {
      q = p + 1;
    } else if (isWordChar(ch)) {
      while (isWordChar(*q)) ++q;
    } else if (isOperatorChar(ch)) {
      while (isOperatorChar(*q)) ++q;
    } else if (ch == '"' || ch == '\'') {
      q = p + 1;
      while (*q > 31 && *q != ch) ++q;
      if (*q == ch) ++q;
    }
    size_t length = size_t(q - p);
    if (q == p || length > size_t(kMaxTokenLength)) {
      c.source.line = line;
      c.diag.badOffset = int(p - reinterpret_cast<const unsigned char*>(text));
      compileMessage(c, "syntax error : %.10s", reinterpret_cast<const char*>(p));
      return false;
    }
    out.push_back(
        internToken(c.session, std::string_view(reinterpret_cast<const char*>(p), length)));
    if (lines) lines->push_back(line);
    if (offsets) offsets->push_back(int32_t(p - reinterpret_cast<const unsigned char*>(text)));
    p = q;
  }
  out.insert(out.end(), 4, 0);
  if (lines) lines->insert(lines->end(), 4, line);
  if (offsets) offsets->insert(offsets->end(), 4, int32_t(p - reinterpret_cast<const unsigned char*>(text)));
  return true;
}

void seedTokens(Session& s) {
  Compiler c(s);
  Tokens scratch;
  tokenize(c, kPredefinedText, scratch);
  c.program.tokenText[0].clear();
}

}  // namespace qm4::compiler
