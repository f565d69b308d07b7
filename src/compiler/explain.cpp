// Errors told to a person at a terminal: one message per failed text, with
// the place as NAME:LINE:COLUMN (or the column of a typed line), the line,
// a caret under where reading stopped, and the reason in plain words, found
// from the tokens around that place: an operator the language lacks, a
// built-in given the wrong number of values, a call of a name that is no
// built-in, a block left open or closed twice, a text where a number is needed.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "compiler/blocks.h"
#include "compiler/compiler.h"

namespace qm4::compiler {

namespace {

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool isOperatorText(const std::string& text) {
  return !text.empty() && text.find_first_not_of("=+-*/!%&^~|<>?:.#") == std::string::npos;
}
bool isNameText(const std::string& text) {
  unsigned char ch = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
}

// The operators a program may write.
const std::set<std::string>& knownOperators() {
  static const std::set<std::string> known = {
      "=", "+",  "-",  "*",  "/",  "%",  "&",  "^",  ">>", "++", "==",  "!=", "<",  ">=", "<=",
      ">", "&&", "||", "+=", "-=", "*=", "/=", "%=", "&=", "^=", ">>=", ":",  ":<", ":<="};
  return known;
}

// What to write instead of an operator the language lacks; "" for a token
// that is no such operator.
std::string missingOperator(const std::string& op) {
  if (op == "<<" || op == "<<=")
    return "the language has no `" + op +
           "`: multiply by a power of two instead (x * 4 for x << 2)";
  if (op == "|" || op == "|=")
    return "the language has no `" + op +
           "`: + gives the same for bits that do not overlap, else write (a ^ b) + (a & b); "
           "`||` is the logical or";
  if (op == "!")
    return "the language has no `!`: write x == 0 for \"not x\" (and != for not equal)";
  if (op == "~") return "the language has no `~`: write x ^ -1 (or -x - 1)";
  if (op == "--") return "the language has no `--`: write x -= 1 (or x = x - 1)";
  if (!isOperatorText(op) || knownOperators().count(op)) return "";
  // Operator characters written together make one token.
  for (size_t cut = 1; cut < op.size(); ++cut) {
    if (knownOperators().count(op.substr(0, cut)) && knownOperators().count(op.substr(cut)))
      return "`" + op +
             "` is no operator (operators written together make one token: put a space "
             "between `" +
             op.substr(0, cut) + "` and `" + op.substr(cut) + "`)";
  }
  return "`" + op + "` is no operator of the language";
}

// The numbers of values each built-in takes, by name.
const std::map<std::string, std::set<int>>& builtinCounts() {
  static const std::map<std::string, std::set<int>> counts = [] {
    std::map<std::string, std::set<int>> out;
    for (const BuiltinCall& b : builtinCalls()) out[b.name].insert(b.arguments);
    return out;
  }();
  return counts;
}

std::string valuesText(int n) { return std::to_string(n) + (n == 1 ? " value" : " values"); }

// "1 value", "1 to 5 values", "3 or 6 values".
std::string countsText(const std::set<int>& counts) {
  int low = *counts.begin(), high = *counts.rbegin();
  if (low == high) return valuesText(low);
  if (int(counts.size()) == high - low + 1) return std::to_string(low) + " to " + valuesText(high);
  std::string out;
  for (int n : counts) {
    if (!out.empty()) out += n == high ? " or " : ", ";
    out += std::to_string(n);
  }
  return out + " values";
}

// The words that open statements and blocks, which may stand before "(".
bool isStatementWord(const std::string& name) {
  for (const std::string& w : statementKeywords()) {
    if (w == name) return true;
  }
  return false;
}

struct Finding {
  int token = -1;  // where the caret goes
  std::string reason;
};

class Explainer {
 public:
  Explainer(Compiler& c) : c_(c), d_(c.diag), t_(*c.diag.tokens) {}

  Finding statementError() {
    const int st = d_.statement;
    int stop = d_.stop >= 0 ? d_.stop : d_.furthest >= 0 ? d_.furthest : st;
    if (stop < st) stop = st;
    int last = std::max(blocks::statementEnd(t_, st, size()), stop);
    if (last >= size()) last = size() - 1;

    if (d_.outOfTemporaries)
      return {stop, "the statement needs more than " + std::to_string(kTemporaries) +
                        " values at once (calls nested too deep): compute a part first"};
    for (int k = st; k <= last; ++k) {
      std::string why = missingOperator(text(k));
      if (!why.empty()) return {k, why};
    }
    for (int k = st; k + 1 <= last; ++k) {
      if (t_[k + 1] != tok::LParen || !isNameText(text(k))) continue;
      auto found = builtinCounts().find(text(k));
      if (found != builtinCounts().end()) {
        int given = valuesGiven(k + 1);
        if (given >= 0 && !found->second.count(given))
          return {k, text(k) + " takes " + countsText(found->second) + ", " +
                         std::to_string(given) + " given"};
      } else if (!isStatementWord(text(k))) {
        return {k, text(k) + " is not a built-in" + nearName(text(k))};
      }
    }
    if (t_[st] == tok::RBrace) {
      if (c_.compile.bd == 0)
        return {st, "this `}` closes no block: every block before it is closed already"};
      if (t_[st + 1] == codeOf("else"))
        return {st + 1, "this `else` follows no `if` block: the innermost open block is a loop"};
    }
    if (int open = unclosedParenthesis(st, last); open >= 0)
      return {open, "this `(` is never closed: a `)` is missing"};
    const std::string& at = text(stop);
    if (!at.empty() && (at[0] == '"' || at[0] == '\''))
      return {stop, "a text stands where a number or an operator is needed"};
    if (t_[stop] == 0 || t_[stop] == tok::Semicolon)
      return {stop, "the statement ends too early: something is missing before here"};
    if (stop > st && !isOperatorText(at) && !isOperatorText(text(stop - 1)) &&
        t_[stop - 1] != tok::LParen && t_[stop] != tok::LParen)
      return {stop, "`" + at + "` follows a value with no operator between them"};
    return {stop, "no statement form fits: reading stopped at `" + at + "`"};
  }

  // The innermost block left open at the end of the text.
  Finding unclosedBlock() {
    int record = c_.compile.bd / 10;
    int k = d_.blockToken[size_t(record)];
    int brace = k;
    while (brace < size() && t_[brace] != 0 && t_[brace] != tok::LBrace) ++brace;
    if (brace >= size() || t_[brace] != tok::LBrace) brace = k;
    return {brace, "the block opened on line " + std::to_string(lineOf(offset(brace))) +
                       " is never closed: a `}` is missing"};
  }

  Finding undefinedLabel(const std::string& name) {
    for (int k = 1; k < size(); ++k) {
      if (text(k) == name && (text(k - 1) == "goto" || text(k - 1) == "GO"))
        return {k, "goto " + name + " names no label of this text: write `" + name +
                       ":` where it should go"};
    }
    return {-1, "label not defined : " + name};
  }

  int size() const { return int(t_.size()); }
  int offset(int token) const {
    if (token < 0 || size_t(token) >= d_.offsets.size()) return -1;
    return d_.offsets[size_t(token)];
  }
  int lineOf(int at) const {
    int line = 1;
    for (int k = 0; k < at && d_.text[k]; ++k) line += d_.text[k] == '\n';
    return line;
  }

 private:
  const std::string& text(int k) const {
    static const std::string none;
    if (k < 0 || k >= size() || t_[k] <= 0 || t_[k] >= kTokenTableSize) return none;
    return c_.program.tokenText[size_t(t_[k])];
  }
  int32_t codeOf(const char* word) const {
    auto found = c_.session.tokenIndex.find(word);
    return found == c_.session.tokenIndex.end() ? -1 : found->second;
  }

  // The values between the "(" at `open` and its ")": commas at its depth
  // plus one, 0 for "()", -1 when it is never closed.
  int valuesGiven(int open) const {
    int depth = 0, commas = 0;
    for (int k = open; k < size() && t_[k] != 0; ++k) {
      int32_t code = t_[k];
      if (code == tok::LParen || code == tok::LBracket) ++depth;
      if (code == tok::RParen || code == tok::RBracket) {
        if (--depth == 0) return k == open + 1 ? 0 : commas + 1;
      }
      if (code == tok::Comma && depth == 1) ++commas;
      if (code == tok::Semicolon) return -1;
    }
    return -1;
  }

  int unclosedParenthesis(int from, int last) const {
    std::vector<int> open;
    for (int k = from; k <= last; ++k) {
      if (t_[k] == tok::LParen) open.push_back(k);
      if (t_[k] == tok::RParen && !open.empty()) open.pop_back();
    }
    return open.empty() ? -1 : open.front();
  }

  // "; did you mean aOpenWin?" for a name that differs only in case.
  std::string nearName(const std::string& name) const {
    auto lower = [](std::string s) {
      for (char& ch : s) ch = char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      return s;
    };
    for (const auto& [builtin, counts] : builtinCounts()) {
      if (lower(builtin) == lower(name)) return "; did you mean " + builtin + "?";
    }
    return "";
  }

  Compiler& c_;
  Diagnosis& d_;
  const Tokens& t_;
};

// Prints the place, the reason, the line and the caret under byte `at`.
void show(const Diagnosis& d, int at, const char* kind, const std::string& reason) {
  std::fflush(stdout);
  if (!d.text || at < 0) {
    if (d.name.empty())
      std::printf("%s: %s\n", kind, reason.c_str());
    else
      std::printf("%s: %s: %s\n", d.name.c_str(), kind, reason.c_str());
    std::fflush(stdout);
    return;
  }
  int lineStart = at, line = 1;
  while (lineStart > 0 && d.text[lineStart - 1] != '\n') --lineStart;
  for (int k = 0; k < lineStart; ++k) line += d.text[k] == '\n';
  std::string shown;
  int column = 1;
  for (int k = lineStart; d.text[k] && d.text[k] != '\n'; ++k) {
    unsigned char ch = static_cast<unsigned char>(d.text[k]);
    // A tab or a control character is shown as one blank, so the caret
    // line of blanks stays under it; a column counts characters, not bytes.
    shown += ch < 32 || ch == 127 ? ' ' : char(ch);
    if (k < at && (ch & 0xc0) != 0x80) ++column;
  }
  if (d.name.empty())
    std::printf("column %d: %s: %s\n", column, kind, reason.c_str());
  else
    std::printf("%s:%d:%d: %s: %s\n", d.name.c_str(), line, column, kind, reason.c_str());
  std::printf("%s\n%*s^\n", shown.c_str(), column - 1, "");
  std::fflush(stdout);
}

}  // namespace

void explainError(Compiler& c, const std::string& message) {
  Diagnosis& d = c.diag;
  if (startsWith(message, "tmpAlloc")) {
    // The statement's syntax error follows and tells it.
    d.outOfTemporaries = true;
    return;
  }
  if (!d.tokens) {
    show(d, -1, "error", message);
    return;
  }
  Explainer e(c);
  if (d.badOffset >= 0) {
    unsigned char ch = static_cast<unsigned char>(d.text[d.badOffset]);
    std::string reason;
    if (ch == '"' || ch == '\'' || (ch > 32 && ch < 127 && std::strchr("=+-*/!%&^~|<>?:.#_", ch)) ||
        (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
      reason = "a token longer than " + std::to_string(kMaxTokenLength) + " characters";
    } else if (ch > 32 && ch < 127) {
      reason = std::string("`") + char(ch) +
               "` is no character of the language (outside texts and comments)";
    } else {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02x", ch);
      reason = std::string("the byte ") + byte + " starts no token (outside texts and comments)";
    }
    show(d, d.badOffset, "syntax error", reason);
    return;
  }
  Finding f;
  const char* kind = "syntax error";
  if (startsWith(message, "block nesting error")) {
    kind = "block error";
    if (d.statement < e.size() && (*d.tokens)[size_t(d.statement)] == 0)
      f = e.unclosedBlock();
    else
      f = {d.statement,
           "more than " + std::to_string(kBlockRecords - 1) + " blocks are open at once"};
  } else if (startsWith(message, "label not defined : ")) {
    kind = "label error";
    f = e.undefinedLabel(message.substr(std::strlen("label not defined : ")));
  } else if (startsWith(message, "syntax error")) {
    f = e.statementError();
  } else {
    show(d, -1, "error", message);
    return;
  }
  show(d, e.offset(f.token), kind, f.reason);
}

}  // namespace qm4::compiler
