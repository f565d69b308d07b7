// The shell at a terminal: lines read through the line editor with history
// and completion, and blocks typed over several lines. A line that leaves a
// block open is continued at the prompt "...>" until its blocks close; the
// lines are then compiled as one text.
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace qm4::shell {

namespace {

constexpr const char* kPrompt = "\nQM4>";
constexpr const char* kContinuationPrompt = "...>";
constexpr size_t kHistoryEntries = 1000;
constexpr const char* kHistoryFile = ".qm4_history";
// The name that locations in continued blocks are told with.
constexpr const char* kTypedSourceName = "stdin";

bool isWordChar(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
         ch == '_';
}
bool isOperatorChar(unsigned char ch) { return ch && std::string_view("=+-*/!%&^~|<>?:.#").find(char(ch)) != std::string_view::npos; }

// Words the Tab key completes: statement keywords, built-in names and the
// shell's command words.
std::vector<std::string> completionWords() {
  std::vector<std::string> words = compiler::statementKeywords();
  for (const compiler::BuiltinCall& b : compiler::builtinCalls()) words.push_back(b.name);
  for (const char* w : {"run", "RUN", "exit", "EXIT", "casm", "new", "NEW", "prlimit", "PRLIMIT"}) {
    words.push_back(w);
  }
  return words;
}

class TerminalSession {
 public:
  explicit TerminalSession(Context& c)
      : c_(c),
        editor_(platform::homeDirectory().empty()
                    ? std::string()
                    : platform::homeDirectory() + "/" + kHistoryFile,
                kHistoryEntries, completionWords()) {}

  // Reads and carries out lines until "exit" or Ctrl+D.
  void run() {
    for (;;) {
      std::string typed;
      platform::LineRead r =
          editor_.read(blocks_.continuing() ? kContinuationPrompt : kPrompt, typed);
      if (r == platform::LineRead::Interrupted) {
        // Ctrl+C abandons a block being continued as well.
        blocks_.abandon();
        continue;
      }
      if (r == platform::LineRead::End) return;
      editor_.remember(typed);
      if (!feedTypedLine(c_, blocks_, typed)) return;
    }
  }

 private:
  Context& c_;
  platform::LineEditor editor_;
  BlockContinuation blocks_;
};

}  // namespace

int openBlocks(std::string_view text) {
  int depth = 0;
  size_t i = 0;
  auto at = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0; };
  // The tokens are walked as the lexer cuts them, so braces inside string
  // and character literals and comments do not count.
  while (i < text.size()) {
    unsigned char ch = at(i);
    if (ch == '/' && at(i + 1) == '/') {
      while (i < text.size() && at(i) != '\n') ++i;
    } else if (ch == '{') {
      ++depth, ++i;
    } else if (ch == '}') {
      --depth, ++i;
    } else if (isWordChar(ch)) {
      while (isWordChar(at(i))) ++i;
    } else if (isOperatorChar(ch)) {
      while (isOperatorChar(at(i))) ++i;
    } else if (ch == '"' || ch == '\'') {
      ++i;
      while (at(i) > 31 && at(i) != ch) ++i;
      if (at(i) == ch) ++i;
    } else {
      ++i;
    }
  }
  return depth;
}

bool BlockContinuation::feed(Context& c, std::string& piece) {
  if (continuing_) {
    if (!piece.empty()) pending_ += "\n" + piece;
    // An empty line ends the block too; the text then fails to compile.
    if (piece.empty() || openBlocks(pending_) <= 0) {
      continuing_ = false;
      std::string text = std::move(pending_);
      pending_.clear();
      compiler::compileAndRun(c, text.data(), false, kTypedSourceName);
    }
    return true;
  }
  if (isSourceText(piece.c_str()) && openBlocks(piece) > 0) {
    pending_ = piece;
    continuing_ = true;
    return true;
  }
  return handleLine(c, piece.data(), allowProcesses_);
}

void BlockContinuation::abandon() {
  pending_.clear();
  continuing_ = false;
}

bool feedTypedLine(Context& c, BlockContinuation& blocks, std::string typed) {
  // Cut into the pieces that a read of the line buffer gives: at most 9,999
  // characters each, the line feed counted where it fits.
  typed += '\n';
  for (size_t at = 0; at < typed.size(); at += size_t(kLineBytes - 1)) {
    std::string piece = typed.substr(at, size_t(kLineBytes - 1));
    if (piece.back() == '\n') piece.pop_back();
    if (!blocks.feed(c, piece)) return false;
  }
  return true;
}

void runTerminal(Context& c) { TerminalSession(c).run(); }

}  // namespace qm4::shell
