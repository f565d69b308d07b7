// The shell at a terminal: lines read through the line editor with history
// and completion, and blocks typed over several lines. A line that leaves a
// block open is continued at the prompt "...>" until its blocks close; the
// lines are then compiled as one text.
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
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

// The command words, and whether a blank follows each when completed: a
// command that is the whole line ("exit") must not get one, or it would be
// source text.
struct CommandWord {
  const char* word;
  bool blankAfter;
};
constexpr CommandWord kCommandWords[] = {
    {"run", true},  {"RUN", true},  {"exit", false},    {"EXIT", false},    {"casm", true},
    {"new", true},  {"NEW", true},  {"prlimit", true},  {"PRLIMIT", true},  {"help", false}};

// The commands whose rest of the line is a path, which Tab completes.
constexpr const char* kPathCommands[] = {"run ", "RUN ", "!run ", "!RUN ", "new ", "NEW "};

// The candidates of the path being typed after a path command.
std::vector<platform::Completion> completePath(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string leaf = path.substr(folder.size());
  std::vector<platform::Completion> found;
  for (const std::string& name : platform::directoryEntries(folder)) {
    // Hidden files only when the name typed starts with a dot.
    if (name[0] == '.' && (leaf.empty() || leaf[0] != '.')) continue;
    // A path is the whole rest of the line: no blank may follow it.
    found.push_back({folder + name, false});
  }
  return found;
}

}  // namespace

std::vector<platform::Completion> completionsFor(const Context& c, const std::string& before,
                                                 size_t& start) {
  for (const char* command : kPathCommands) {
    if (before.rfind(command, 0) == 0) {
      start = std::string_view(command).size();
      return completePath(before.substr(start));
    }
  }
  start = before.size();
  while (start > 0 && isWordChar(static_cast<unsigned char>(before[start - 1]))) --start;
  std::vector<platform::Completion> found;
  for (const std::string& w : compiler::statementKeywords()) found.push_back({w, true});
  for (const compiler::BuiltinCall& b : compiler::builtinCalls()) found.push_back({b.name, true});
  if (before.find_first_not_of(' ') >= start) {
    for (const CommandWord& w : kCommandWords) found.push_back({w.word, w.blankAfter});
  }
  // Names of the token table: variables and labels (the words above are
  // there too, and keep their blank). The compiler's own names (_t0, _l3,
  // _tc0) are left out.
  std::set<std::string> offered;
  for (const platform::Completion& w : found) offered.insert(w.text);
  for (int code = 1; code < c.session.tokenCount && code < kTokenTableSize; ++code) {
    const std::string& name = c.program.tokenText[size_t(code)];
    unsigned char first = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
    if (!isWordChar(first) || (first >= '0' && first <= '9')) continue;
    if (name[0] == '_' && (name.rfind("_t", 0) == 0 || name.rfind("_l", 0) == 0)) continue;
    if (!offered.count(name)) found.push_back({name, false});
  }
  return found;
}

namespace {

// At 90% of the token codes a person at the terminal is warned once.
constexpr int kTokenWarningCount = kMaxTokenCode * 9 / 10;

class TerminalSession {
 public:
  explicit TerminalSession(Context& c)
      : c_(c),
        editor_(platform::homeDirectory().empty()
                    ? std::string()
                    : platform::homeDirectory() + "/" + kHistoryFile,
                kHistoryEntries,
                [&c](const std::string& before, size_t& start) {
                  return completionsFor(c, before, start);
                }) {}

  // Reads and carries out lines until "exit" or Ctrl+D.
  void run() {
    sayWhyTheSessionEnds();
    std::printf("QM4 %s: type help for the statements, built-ins and commands, exit to leave\n",
                versionText());
    std::fflush(stdout);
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
      if (!blocks_.continuing() && (typed == "help" || typed.rfind("help ", 0) == 0)) {
        std::string name = typed.substr(4);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        printHelp(name);
        continue;
      }
      int limitEnds = c_.machine.printLimitEnds;
      if (!feedTypedLine(c_, blocks_, typed)) return;
      if (c_.machine.printLimitEnds != limitEnds) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "(pr stops a run after %d values: prlimit 0 lifts the limit, prlimit N sets "
                     "another)\n",
                     c_.rt.printLimit);
      }
      warnNearTokenLimit();
    }
  }

 private:
  // The token table is never emptied, and a session that fills it ends
  // ("too many tokens"): said before it comes, and when it comes.
  void warnNearTokenLimit() {
    if (warnedOfTokens_ || c_.session.tokenCount < kTokenWarningCount) return;
    warnedOfTokens_ = true;
    std::fflush(stdout);
    std::fprintf(stderr,
                 "qm4: %d of the %d codes for distinct names, numbers and texts are used. When "
                 "they run out\nthe session ends (\"too many tokens\") and its variables are "
                 "lost; the lines typed stay\nin the history (Up recalls them).\n",
                 c_.session.tokenCount - 1, kMaxTokenCode);
  }
  void sayWhyTheSessionEnds() {
    c_.rt.onCapacityExhausted = [this](const char* message) {
      std::fflush(stdout);
      std::printf("%s\n", message);
      std::fflush(stdout);
      if (std::string_view(message) == "too many tokens")
        std::fprintf(stderr,
                     "qm4: the session ended: all %d codes for distinct names, numbers and texts "
                     "are used.\nStart qm4 again; the lines typed are in the history.\n",
                     kMaxTokenCode);
      else
        std::fprintf(stderr, "qm4: the session ended: %s.\n", message);
      endProcess(c_.rt, 1);
    };
  }

  Context& c_;
  platform::LineEditor editor_;
  BlockContinuation blocks_;
  bool warnedOfTokens_ = false;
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
      compiler::compileAndRun(c.session, text.data(), false, kTypedSourceName);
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
