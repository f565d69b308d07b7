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
  explicit Terminal(const std::string& home) {
    winsize size{24, 200, 0, 0};
    pid_ = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("HOME", home.c_str(), 1);
      setenv("TERM", "dumb", 1);
      signal(SIGINT, SIG_DFL);
      if (chdir(home.c_str()) != 0) _exit(126);
      execl(QM4_BINARY, QM4_BINARY, static_cast<char*>(nullptr));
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
  EXPECT_NE(shown.find("stdin:2: syntax error : x = 1 +* 2 ;"), std::string::npos) << shown;
  // An empty line ends a block left open; it fails as a one-line text does.
  ASSERT_TRUE(t.type("while (1) {\r", "...>"));
  ASSERT_TRUE(t.type("\r", "QM4>"));
  EXPECT_NE(t.fresh().find("block nesting error (bd=10, lbd=10)"), std::string::npos) << t.all();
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

}  // namespace
