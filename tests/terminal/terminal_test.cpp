// The shell at a terminal, driven through a pseudo-terminal as a user types:
// editing keys, history kept across two runs in a temporary HOME, blocks
// continued over several lines, tab completion, Ctrl+C and Ctrl+D. Every
// wait polls the output for a marker with a generous deadline.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPatience = 60s;

constexpr const char* kUp = "\x1b[A";
constexpr const char* kLeft = "\x1b[D";
constexpr const char* kCtrlA = "\x01";
constexpr const char* kCtrlC = "\x03";
constexpr const char* kCtrlD = "\x04";

// The interpreter on a pseudo-terminal of its own, with HOME set. Keys are
// typed only once the prompt is drawn: the editor reads them in a mode of
// its own, and a Ctrl+D typed before would be taken by the terminal.
class Terminal {
 public:
  // `file` is run in batch mode instead of the prompt when given.
  explicit Terminal(const std::string& home, const char* file = nullptr) {
    winsize size{24, 200, 0, 0};
    pid_ = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("HOME", home.c_str(), 1);
      setenv("TERM", "dumb", 1);
      signal(SIGINT, SIG_DFL);
      if (chdir(home.c_str()) != 0) _exit(126);
      execl(QM4_BINARY, QM4_BINARY, file, static_cast<char*>(nullptr));
      _exit(127);
    }
    fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Terminal() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(fd_);
  }

  // Types `keys` and waits until `marker` appears in what follows.
  bool type(const std::string& keys, const std::string& marker) {
    size_t at = text_.size();
    if (write(fd_, keys.data(), keys.size()) != ssize_t(keys.size())) return false;
    return waitFor(marker, at);
  }
  // Types Ctrl+C every half second until `marker` follows: one that lands
  // before the program starts running stops nothing.
  bool interruptUntil(const std::string& marker) {
    size_t at = text_.size();
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      if (write(fd_, "\x03", 1) != 1) return false;
      if (waitFor(marker, at, 500ms)) return true;
    }
    return false;
  }
  bool waitFor(const std::string& marker, size_t since = 0,
               std::chrono::milliseconds patience = kPatience) {
    auto deadline = Clock::now() + patience;
    while (text_.find(marker, since) == std::string::npos) {
      if (Clock::now() >= deadline || !readSome(deadline)) return text_.find(marker, since) != std::string::npos;
    }
    return true;
  }
  // Everything shown since the last call.
  std::string fresh() {
    std::string out = text_.substr(seen_);
    seen_ = text_.size();
    return out;
  }
  const std::string& all() const { return text_; }
  pid_t pid() const { return pid_; }
  // The terminal's modes as the interpreter left them.
  bool lineModes() const {
    termios t {};
    return tcgetattr(fd_, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }

  // Waits for the process to end; its wait status, or -1.
  int finish() {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      readSome(Clock::now() + 50ms);
    }
    return -1;
  }

 private:
  bool readSome(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, int(std::max<int64_t>(left.count(), 0))) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;  // the other side closed
    text_.append(buffer, size_t(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  std::string text_;
  size_t seen_ = 0;
};

class TerminalShell : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qm4-terminal-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = pattern;
  }
  void TearDown() override {
    std::remove(historyPath().c_str());
    rmdir(home.c_str());
  }
  std::string historyPath() const { return home + "/.qm4_history"; }
  std::string history() const {
    std::ifstream in(historyPath());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void expectExitZero(Terminal& t) {
    int status = t.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status << t.all();
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  std::string home;
};

TEST_F(TerminalShell, EditingKeysChangeTheLineBeforeItRuns) {
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  // Left moves into the line: "print 12" becomes "print 132".
  ASSERT_TRUE(t.type(std::string("print 12") + kLeft + "3\r", "132\r\n\r\nQM4>")) << t.all();
  // Ctrl+A goes to the start; the arrow keys insert no escape codes.
  ASSERT_TRUE(t.type(std::string("+ 1") + kCtrlA + "print 4 \r", "5\r\n\r\nQM4>")) << t.all();
  // Up recalls the line before.
  ASSERT_TRUE(t.type(std::string(kUp) + "\r", "5\r\n\r\nQM4>")) << t.all();
  EXPECT_EQ(t.all().find("syntax error"), std::string::npos) << t.all();
  t.type("exit\r", "exit");
  expectExitZero(t);
}

// Each editing key the README names, on a line of its own; the value printed
// shows the line that ran.
TEST_F(TerminalShell, EveryEditingKeyDoesWhatItSays) {
  const std::string left = kLeft, right = "\x1b[C", home_ = "\x1b[H", end = "\x1b[F", down = "\x1b[B";
  struct Case {
    const char* what;
    std::string keys;
    const char* printed;
  } cases[] = {
      {"Left, Left, Right", "print 12" + left + left + right + "3", "132"},
      {"Home and End", "rint 5" + home_ + "p" + end + "6", "56"},
      {"Ctrl+A and Ctrl+E", std::string("print 7") + kCtrlA + "\x05" + "8", "78"},
      {"Ctrl+K cuts to the end", "print 91 + 99" + left + left + left + left + left + "\x0b", "91"},
      {"Backspace", "print 445\x7f", "44"},
      {"Up twice, then Down", std::string(kUp) + kUp + down, "44"},
      {"Delete", "print 4435" + left + left + "\x1b[3~", "445"},
  };
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  for (const Case& k : cases) {
    ASSERT_TRUE(t.type(k.keys + "\r", std::string(k.printed) + "\r\n\r\nQM4>")) << k.what << "\n" << t.all();
    EXPECT_EQ(t.all().find("syntax error"), std::string::npos) << k.what << "\n" << t.all();
  }
  t.type("exit\r", "exit");
  expectExitZero(t);
}

TEST_F(TerminalShell, HistoryIsKeptAcrossTwoRuns) {
  {
    Terminal t(home);
    ASSERT_TRUE(t.waitFor("QM4>"));
    ASSERT_TRUE(t.type("print 4242\r", "4242\r\n\r\nQM4>"));
    ASSERT_TRUE(t.type("print 77\r", "77\r\n\r\nQM4>"));
    ASSERT_TRUE(t.type("print 77\r", "77\r\n\r\nQM4>"));  // a repeat adds no entry
    t.type("exit\r", "exit");
    expectExitZero(t);
  }
  EXPECT_EQ(history(), "print 4242\nprint 77\nexit\n");
  struct stat info {};
  ASSERT_EQ(stat(historyPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  // Up three times passes "exit" and "print 77" and reaches "print 4242".
  ASSERT_TRUE(t.type(std::string(kUp) + kUp + kUp + "\r", "4242\r\n\r\nQM4>")) << t.all();
  t.type(kCtrlD, "");
  expectExitZero(t);
}

TEST_F(TerminalShell, HistoryKeepsTheLastThousandEntries) {
  {
    std::ofstream out(historyPath());
    for (int k = 0; k < 1005; ++k) out << "print " << k << "\n";
  }
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  t.type("exit\r", "exit");
  expectExitZero(t);
  std::string h = history();
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 1000);
  EXPECT_EQ(h.substr(0, 9), "print 6\np");
  EXPECT_EQ(h.substr(h.size() - 16), "print 1004\nexit\n");
}

// The rewrite at the limit neither writes through a link planted where a
// temporary might go nor turns a history that is a link into a file: the
// link stays and the file it names holds the entries.
TEST_F(TerminalShell, HistoryThatIsALinkStaysOne) {
  const std::string kept = home + "/kept_history", victim = home + "/victim";
  std::ofstream(victim) << "keep";
  {
    std::ofstream out(kept);
    for (int k = 0; k < 1005; ++k) out << "print " << k << "\n";
  }
  ASSERT_EQ(symlink("kept_history", historyPath().c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), (historyPath() + ".tmp").c_str()), 0);
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  t.type("exit\r", "exit");
  expectExitZero(t);
  struct stat info {};
  ASSERT_EQ(lstat(historyPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  std::string h = history();
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 1000);
  EXPECT_EQ(h.substr(h.size() - 16), "print 1004\nexit\n");
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "keep");
  for (const std::string& p : {kept, victim, historyPath() + ".tmp"}) std::remove(p.c_str());
}

// SIGTERM or SIGHUP while the editor waits for a key ends the shell by that
// signal and gives the terminal back in its line modes.
TEST_F(TerminalShell, ASignalAtThePromptLeavesTheTerminalAsItWas) {
  for (int sig : {SIGTERM, SIGHUP}) {
    Terminal t(home);
    ASSERT_TRUE(t.waitFor("QM4>"));
    ASSERT_TRUE(t.type("pri", "pri"));
    EXPECT_FALSE(t.lineModes()) << "the editor reads keys one by one";
    kill(t.pid(), sig);
    int status = t.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << status << t.all();
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(t.lineModes()) << sig;
  }
}

// Exactly 1,000 entries: all of them can be recalled, and one more line
// pushes out the oldest alone.
TEST_F(TerminalShell, AHistoryOfExactlyAThousandEntriesIsRecalledWhole) {
  {
    std::ofstream out(historyPath());
    for (int k = 0; k < 1000; ++k) out << "print " << 5000 + k << "\n";
  }
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  std::string up;
  for (int k = 0; k < 1001; ++k) up += kUp;  // one more than there are: stays on the oldest
  ASSERT_TRUE(t.type(up + "\r", "5000\r\n\r\nQM4>")) << t.all().substr(t.all().size() > 400 ? t.all().size() - 400 : 0);
  t.type("exit\r", "exit");
  expectExitZero(t);
  std::string h = history();
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 1000);
  EXPECT_EQ(h.substr(0, 11), "print 5002\n") << "the oldest two made room for print 5000 and exit";
  EXPECT_EQ(h.substr(h.size() - 16), "print 5000\nexit\n");
}

// Up to 1,000 entries nothing is pushed out: 998 and two lines typed are
// all kept.
TEST_F(TerminalShell, AHistoryKeepsEveryEntryUpToAThousand) {
  {
    std::ofstream out(historyPath());
    for (int k = 0; k < 998; ++k) out << "print " << 5000 + k << "\n";
  }
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  ASSERT_TRUE(t.type("print 1\r", "1\r\n\r\nQM4>"));
  t.type("exit\r", "exit");
  expectExitZero(t);
  std::string h = history();
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 1000);
  EXPECT_EQ(h.substr(0, 11), "print 5000\n");
  EXPECT_EQ(h.substr(h.size() - 13), "print 1\nexit\n");
}

TEST_F(TerminalShell, ABlockIsContinuedUntilItCloses) {
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  ASSERT_TRUE(t.type("for (i = 0; i < 3; i++) {\r", "...>"));
  ASSERT_TRUE(t.type("s = \"}\"; // } in a literal and a comment\r", "...>"));
  ASSERT_TRUE(t.type("pr i;\r", "...>"));
  ASSERT_TRUE(t.type("}\r", "QM4>")) << t.all();
  EXPECT_NE(t.fresh().find("0 1 2"), std::string::npos) << t.all();
  // An error inside a continued block says where: the typed lines are "stdin".
  ASSERT_TRUE(t.type("if (1) {\r", "...>"));
  ASSERT_TRUE(t.type("x = 1 +* 2;\r", "...>"));
  ASSERT_TRUE(t.type("}\r", "QM4>"));
  std::string shown = t.fresh();
  EXPECT_NE(shown.find("stdin:2:7: syntax error: `+*` is no operator"), std::string::npos) << shown;
  // An empty line ends a block left open; it fails as a one-line text does.
  ASSERT_TRUE(t.type("while (1) {\r", "...>"));
  ASSERT_TRUE(t.type("\r", "QM4>"));
  EXPECT_NE(t.fresh().find("stdin:1:11: block error: the block opened on line 1 is never closed"),
            std::string::npos)
      << t.all();
  t.type("exit\r", "exit");
  expectExitZero(t);
}

TEST_F(TerminalShell, TabCompletesNames) {
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  // A built-in, a statement keyword and a shell command, each completed whole.
  ASSERT_TRUE(t.type("print aSatur\t", "aSaturateInt "));
  ASSERT_TRUE(t.type("(12, 0, 9);\r", "9\r\n\r\nQM4>")) << t.all();
  ASSERT_TRUE(t.type("prli\t", "prlimit "));
  ASSERT_TRUE(t.type("3\r", "QM4>"));
  ASSERT_TRUE(t.type("whi\t", "while "));
  // Several candidates with nothing more in common are listed.
  ASSERT_TRUE(t.type(kCtrlC, "QM4>"));
  ASSERT_TRUE(t.type("aFillO\t", "QM4>aFillOval")) << t.all();
  size_t listed = t.all().size();
  ASSERT_TRUE(t.type("\t", "aFillOval  aFillOvalCent")) << t.all();
  // The line is drawn again under the list before the next key.
  ASSERT_TRUE(t.waitFor("QM4>aFillOval", listed + 1)) << t.all();
  ASSERT_TRUE(t.type(kCtrlC, "QM4>"));
  t.type("exit\r", "exit");
  expectExitZero(t);
}

TEST_F(TerminalShell, CtrlCDropsTheLineAndCtrlDEnds) {
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  ASSERT_TRUE(t.type(std::string("garbage ((") + kCtrlC, "QM4>"));
  ASSERT_TRUE(t.type("print 6\r", "6\r\n\r\nQM4>"));
  // Ctrl+C abandons a block being continued.
  ASSERT_TRUE(t.type("if (1) {\r", "...>"));
  ASSERT_TRUE(t.type(kCtrlC, "QM4>"));
  ASSERT_TRUE(t.type("print 7\r", "7\r\n\r\nQM4>"));
  // Ctrl+C stops a running program; the prompt comes back.
  ASSERT_TRUE(t.type("for (;;) { }\r", "for (;;) { }\r\n"));
  ASSERT_TRUE(t.interruptUntil("QM4>"));
  ASSERT_TRUE(t.type("print 8\r", "8\r\n\r\nQM4>"));
  EXPECT_EQ(t.all().find("error"), std::string::npos) << t.all();
  t.type(kCtrlD, "");
  expectExitZero(t);
}

// What the shell shows of a text that did not compile, once: the column,
// the reason, the line and a caret line of blanks and "^" under the place.
struct ErrorCase {
  const char* typed;
  int column;
  const char* reason;
};

TEST_F(TerminalShell, AnErrorIsToldOnceWithItsColumnCaretAndReason) {
  const ErrorCase cases[] = {
      {"x = 1 << 2;", 7, "the language has no `<<`: multiply by a power of two"},
      {"a = b | c;", 7, "the language has no `|`:"},
      {"if (!x) { }", 5, "the language has no `!`: write x == 0"},
      {"y = ~x;", 5, "the language has no `~`: write x ^ -1"},
      {"x--;", 2, "the language has no `--`: write x -= 1"},
      {"x = 1 +* 2;", 7, "`+*` is no operator (operators written together make one token"},
      {"x = aRnd(1, 2);", 5, "aRnd takes 1 value, 2 given"},
      {"int a[2]; x = aRnd(a[1], 2);", 15, "aRnd takes 1 value, 2 given"},
      {"printf();", 1, "printf takes 1 to 5 values, 0 given"},
      {"foo(1);", 1, "foo is not a built-in"},
      {"print 1 + aopenwin(1, 2, 3);", 11, "aopenwin is not a built-in; did you mean aOpenWin?"},
      {"x = (1)(2);", 8, "no statement form fits: reading stopped at `(`"},
      {"x = aRnd(1;", 9, "this `(` is never closed"},
      {"x = aRnd(aRnd(aRnd(aRnd(aRnd(aRnd(aRnd(aRnd(aRnd(aRnd(aRnd(aRnd(1))))))))))));", 65,
       "the statement needs more than 10 values at once (calls nested too deep)"},
      {"}", 1, "this `}` closes no block"},
      {"print 1 \"x\";", 9, "a text stands where a number or an operator is needed"},
      {"if (1) { x = 1; } }", 19, "this `}` closes no block"},
      {"print (1 + 2;", 7, "this `(` is never closed"},
      {"x = 3 @;", 7, "`@` is no character of the language"},
      {"goto nowhere;", 6, "goto nowhere names no label of this text"},
      {"if (1) { x = 1; ", 8, "block error: the block opened on line 1 is never closed"},
  };
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  t.fresh();
  for (const ErrorCase& e : cases) {
    std::string typed = e.typed;
    // A block left open is continued; the empty line ends it.
    bool open = typed.back() == ' ';
    ASSERT_TRUE(t.type(typed + "\r" + (open ? "\r" : ""), "\r\n\r\nQM4>")) << typed << t.all();
    std::string shown = t.fresh();
    std::string place = open ? "stdin:1:" + std::to_string(e.column) + ": "
                             : "column " + std::to_string(e.column) + ": ";
    std::string caret = "\r\n" + std::string(size_t(e.column - 1), ' ') + "^\r\n";
    EXPECT_NE(shown.find(place), std::string::npos) << typed << "\n" << shown;
    EXPECT_NE(shown.find(e.reason), std::string::npos) << typed << "\n" << shown;
    EXPECT_NE(shown.find("\r\n" + typed + caret), std::string::npos) << typed << "\n" << shown;
    // Once: neither the plain message nor its FILE:LINE copy.
    EXPECT_EQ(shown.find("error :"), std::string::npos) << typed << "\n" << shown;
    EXPECT_EQ(shown.find("block nesting error"), std::string::npos) << typed << "\n" << shown;
  }
  t.type("exit\r", "exit");
  expectExitZero(t);
}

TEST_F(TerminalShell, AFileRunAtATerminalTellsItsErrorOnceWithItsPlace) {
  struct FileCase {
    const char* text;
    const char* shown;
  };
  const FileCase cases[] = {
      {"a = 1;\nb = 2;\nx = 1 +* 2;\n}\nprint x;\n",
       "prog.qm4:3:7: syntax error: `+*` is no operator (operators written together make one "
       "token: put a space between `+` and `*`)\r\nx = 1 +* 2;\r\n      ^\r\n"},
      {"print 1;\nwhile (1) {\n  if (x) {\n  }\n",
       "prog.qm4:2:11: block error: the block opened on line 2 is never closed: a `}` is "
       "missing\r\nwhile (1) {\r\n          ^\r\n"},
      {"x = 1;\n\tx = aRnd(1, 2);\n", "prog.qm4:2:6: syntax error: aRnd takes 1 value, 2 given\r\n"
                                       " x = aRnd(1, 2);\r\n     ^\r\n"},
      // A run error as well: one line, with its place.
      {"print 1;\nint a[2];\na[3] = 1;\n",
       "1\r\nprog.qm4:3: run error : index 3 is outside the array\r\n"},
  };
  for (const FileCase& f : cases) {
    std::string path = home + "/prog.qm4";
    std::ofstream(path) << f.text;
    Terminal t(home, "prog.qm4");
    int status = t.finish();
    std::remove(path.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << t.all();
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(t.all(), f.shown);
  }
}

// A program run at a terminal reads a number ended by Ctrl+D, then the end
// of input that a second Ctrl+D gives stays the end for the rest of the run.
TEST_F(TerminalShell, TheEndOfInputAtATerminalLastsForTheRun) {
  std::string path = home + "/prog.qm4";
  std::ofstream(path) << "x = aInput(\"a? \"); print x;\ny = aInput(\"b? \"); print y + 77;\n";
  Terminal t(home, "prog.qm4");
  ASSERT_TRUE(t.waitFor("a? "));
  ASSERT_TRUE(t.type(std::string("12") + kCtrlD, "12"));
  ASSERT_TRUE(t.type(kCtrlD, "77")) << t.all();
  int status = t.finish();
  std::remove(path.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << t.all();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(t.all().find("12\r\nb? 77"), std::string::npos) << t.all();
}

TEST_F(TerminalShell, CtrlCInAHistorySearchOnlyLeavesTheSearch) {
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  ASSERT_TRUE(t.type("kept = 41;\r", "QM4>"));
  ASSERT_TRUE(t.type("\x12", "bck:")) << t.all();
  ASSERT_TRUE(t.type("kep", "kept")) << t.all();
  // The search draws the prompt as well; the fresh prompt comes after line feeds.
  ASSERT_TRUE(t.type(kCtrlC, "\r\n\r\nQM4>")) << t.all();
  // The shell and its variables are still there.
  ASSERT_TRUE(t.type("print kept + 1\r", "42\r\n")) << t.all();
  t.type("exit\r", "exit");
  expectExitZero(t);
}

TEST_F(TerminalShell, TabCompletesCommandsVariablesAndPaths) {
  mkdir((home + "/sub").c_str(), 0700);
  std::ofstream(home + "/sub/program.qm4") << "print 77;\n";
  std::ofstream(home + "/made.qm4");
  {
    Terminal t(home);
    ASSERT_TRUE(t.waitFor("QM4>"));
    // A variable of the session.
    ASSERT_TRUE(t.type("myCounter = 5;\r", "QM4>"));
    ASSERT_TRUE(t.type("print myCou\t", "myCounter")) << t.all();
    ASSERT_TRUE(t.type("\r", "5\r\n")) << t.all();
    // A folder, then the file in it, after run: no blank follows a path.
    ASSERT_TRUE(t.type("run su\t", "run sub/")) << t.all();
    ASSERT_TRUE(t.type("\t", "run sub/program.qm4")) << t.all();
    ASSERT_TRUE(t.type("\r", "77\r\n")) << t.all();
    ASSERT_TRUE(t.type("new ma\t", "new made.qm4")) << t.all();
    ASSERT_TRUE(t.type(kCtrlC, "QM4>"));
    // "exit" is completed without a blank, so Enter ends the shell.
    ASSERT_TRUE(t.type("exi\t", "exit")) << t.all();
    t.type("\r", "");
    expectExitZero(t);
  }
  std::remove((home + "/sub/program.qm4").c_str());
  std::remove((home + "/made.qm4").c_str());
  rmdir((home + "/sub").c_str());
}

TEST_F(TerminalShell, AFirstLineAndHelpAtThePrompt) {
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  EXPECT_EQ(t.fresh().find("QM4 "), 0u) << t.all();
  EXPECT_NE(t.all().find("type help"), std::string::npos) << t.all();
  ASSERT_TRUE(t.type("help\r", "\r\n\r\nQM4>")) << t.all();
  std::string screen = t.fresh();
  for (const char* part : {"Statements:", "Console: printf", "Windows: aOpenWin", "Sound: play",
                           "Shell commands: run PATH", "Environment: QM4_SNAPSHOT"}) {
    EXPECT_NE(screen.find(part), std::string::npos) << part << "\n" << screen;
  }
  // One screen: no more lines than a terminal of 24 shows with the prompt.
  EXPECT_LE(std::count(screen.begin(), screen.end(), '\n'), 23) << screen;
  // One built-in: its forms, its group and number of values, what it does
  // and its example, as the reference gives them.
  ASSERT_TRUE(t.type("help aRnd\r", "\r\n\r\nQM4>")) << t.all();
  screen = t.fresh();
  EXPECT_NE(screen.find("aRnd(n)   RND(n)\r\n  (Arithmetic helpers; takes 1 value)\r\n"
                        "  the next xorshift number below n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("  example: aXorShift32_seed(0); pr aRnd(100); pr aRnd(100);\r\n"
                        "  prints:  15 6\r\n"),
            std::string::npos)
      << screen;
  ASSERT_TRUE(t.type("help prlimit\r", "\r\n\r\nQM4>")) << t.all();
  EXPECT_NE(t.fresh().find("(Shell commands)\r\n  pr may print n values per run"), std::string::npos)
      << t.all();
  ASSERT_TRUE(t.type("help nosuch\r", "\r\n\r\nQM4>")) << t.all();
  EXPECT_NE(t.fresh().find("nosuch is no built-in or command"), std::string::npos) << t.all();
  t.type("exit\r", "exit");
  expectExitZero(t);
}

TEST_F(TerminalShell, ThePrintLimitSaysHowToLiftIt) {
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  ASSERT_TRUE(t.type("prlimit 3\r", "QM4>"));
  ASSERT_TRUE(t.type("[9]{ pr 1; }\r", "prlimit 0 lifts the limit")) << t.all();
  EXPECT_NE(t.all().find("1 1 1 \r\n!PRLIMIT!(3)\r\n"), std::string::npos) << t.all();
  t.type("exit\r", "exit");
  expectExitZero(t);
}

// Every line brings 100 new numbers: the warning comes once, at 90% of the
// codes, and the end of the session says why it came.
TEST_F(TerminalShell, TheTokenTableWarnsBeforeItEndsTheSession) {
  Terminal t(home);
  ASSERT_TRUE(t.waitFor("QM4>"));
  int next = 100000;
  bool warned = false;
  for (int line = 0; line < 12 && !warned; ++line) {
    std::string typed;
    for (int k = 0; k < 100; ++k) typed += "y = " + std::to_string(next++) + ";";
    ASSERT_TRUE(t.type(typed + "\r", "QM4>")) << t.all();
    warned = t.all().find("codes for distinct names") != std::string::npos;
  }
  ASSERT_TRUE(warned) << t.all();
  EXPECT_NE(t.all().find("the session ends (\"too many tokens\")"), std::string::npos) << t.all();
  EXPECT_NE(t.all().find("stay\r\nin the history"), std::string::npos) << t.all();
  std::string typed;
  for (int k = 0; k < 200; ++k) typed += "y = " + std::to_string(next++) + ";";
  t.type(typed + "\r", "");
  int status = t.finish();
  ASSERT_TRUE(WIFEXITED(status)) << t.all();
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(t.all().find("too many tokens\r\nqm4: the session ended: all 998 codes"), std::string::npos)
      << t.all();
  const std::string& all = t.all();
  size_t first = all.find("When they run out");
  EXPECT_EQ(all.find("When they run out", first + 1), std::string::npos) << all;
}

}  // namespace
