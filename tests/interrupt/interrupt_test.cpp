// Ctrl+C at awkward moments: SIGINT sent to a child interpreter while it
// compiles a long file, runs a long printf loop or a loop of fused handlers,
// writes a long padding, waits for aInput, plays music (also with a window
// open), waits with a window open, or twice in a row. The interactive shell
// survives each and runs the next line normally; in batch mode the process
// ends as by SIGINT. SIGTERM and SIGHUP end it the same way, and each of the
// three writes the recordings as they stood.
// Every wait polls the child's output for a marker with a generous deadline,
// so a loaded machine makes the tests slower, not flaky.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Deadline for each awaited marker; the sanitizer build is slow.
constexpr auto kPatience = 120s;

class Child {
 public:
  // Starts the interpreter (or `program`) with `args` in `directory`, its
  // standard input and output (standard error joined) connected to this
  // process.
  Child(const std::vector<std::string>& args, const std::string& directory,
        const std::string& program = QM4_BINARY) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) ADD_FAILURE() << "pipe";
    // A test run in the background may inherit Ctrl+C ignored; the child
    // would then lose a signal sent before it resets it.
    signal(SIGINT, SIG_DFL);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      close(in[0]), close(in[1]), close(out[0]), close(out[1]);
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
      if (chdir(directory.c_str()) != 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    close(out_);
  }

  void send(const std::string& text) {
    ASSERT_EQ(write(in_, text.data(), text.size()), ssize_t(text.size()));
  }
  void closeInput() {
    close(in_);
    in_ = -1;
  }
  void interrupt() { kill(pid_, SIGINT); }
  pid_t pid() const { return pid_; }

  // Position in the output from which later markers are looked for.
  size_t mark() const { return base_ + text_.size(); }

  // Reads output until `marker` appears at or after position `since`.
  bool waitFor(const std::string& marker, size_t since, std::chrono::milliseconds patience = kPatience) {
    auto deadline = Clock::now() + patience;
    for (;;) {
      if (found(marker, since)) return true;
      if (Clock::now() >= deadline || !readSome(deadline)) return found(marker, since);
    }
  }

  // Sends SIGINT every half second until `marker` appears after `since`: a
  // signal that lands where it stops nothing yet (compilation, the moment
  // before a read) is followed by another.
  bool interruptUntil(const std::string& marker, size_t since) {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      interrupt();
      if (waitFor(marker, since, 500ms)) return true;
    }
    return false;
  }

  // Takes at most `most` bytes of output, if there are any: a reader slow
  // to drain the pipe, so the child's writes block on it.
  void readLittle(size_t most) { readSome(Clock::now(), most); }

  // The output from `since` on (what is still kept of it).
  std::string since(size_t position) const {
    return position >= base_ ? text_.substr(position - base_) : text_;
  }

  // Waits for the process to end; returns its wait status, or -1.
  int finish() {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      int status;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        return status;
      }
      readSome(Clock::now() + 50ms);
    }
    return -1;
  }

 private:
  bool found(const std::string& marker, size_t since) const {
    size_t from = since > base_ ? since - base_ : 0;
    return text_.find(marker, from) != std::string::npos;
  }
  // Waits until the deadline for output; false at end of output.
  bool readSome(Clock::time_point deadline, size_t most = 65536) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, int(std::max<int64_t>(left.count(), 0))) <= 0) return true;
    char buffer[65536];
    ssize_t n = read(out_, buffer, std::min(most, sizeof buffer));
    if (n == 0) return false;
    if (n > 0) text_.append(buffer, size_t(n));
    // A printing loop produces output without end: keep only the tail.
    if (text_.size() > (size_t(1) << 22)) {
      size_t drop = text_.size() - (size_t(1) << 20);
      text_.erase(0, drop);
      base_ += drop;
    }
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool reaped_ = false;
  std::string text_;
  size_t base_ = 0;
};

constexpr const char* kPrompt = "\nQM4>";

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qm4-interrupt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::remove((dir + "/long.qm4").c_str());
    std::remove((dir + "/fifo").c_str());
    rmdir(dir.c_str());
  }
  // A file that takes a while to compile (200,000 expression statements,
  // each tried against every template) and then loops without end.
  void writeLongFile() {
    std::ofstream f(dir + "/long.qm4");
    f << "print 5151;\n";
    for (int k = 0; k < 200000; ++k) f << "x;";
    f << "\nfor (;;) { }\n";
  }
  // The shell runs a line normally and ends with status 0 at "exit".
  void expectShellWorks(Child& child) {
    size_t at = child.mark();
    child.send("print 4242\n");
    ASSERT_TRUE(child.waitFor("4242\n" + std::string(kPrompt), at)) << child.since(at);
    EXPECT_EQ(child.since(at), "4242\n" + std::string(kPrompt));
    child.send("exit\n");
    int status = child.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  static void expectEndedBySigint(int status) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
  }
  std::string dir;
};

TEST_F(Interrupt, InteractiveDuringCompilationOfALongFile) {
  writeLongFile();
  Child child({}, dir);
  ASSERT_TRUE(child.waitFor(kPrompt, 0));
  size_t at = child.mark();
  child.send("run long.qm4\n");
  // The first signals land while the file is compiled; the run that
  // follows loops until a later one stops it.
  ASSERT_TRUE(child.interruptUntil(kPrompt, at)) << child.since(at);
  expectShellWorks(child);
}

TEST_F(Interrupt, InteractiveDuringALongPrintfLoop) {
  Child child({}, dir);
  ASSERT_TRUE(child.waitFor(kPrompt, 0));
  size_t at = child.mark();
  child.send("n = 0; for (;;) { printf(\"tick %d\\n\", n); n++; }\n");
  ASSERT_TRUE(child.waitFor("tick 1000\n", at));
  at = child.mark();
  ASSERT_TRUE(child.interruptUntil(kPrompt, at));
  // The variables keep the values the loop reached.
  size_t after = child.mark();
  child.send("print n > 1000\n");
  ASSERT_TRUE(child.waitFor("1\n" + std::string(kPrompt), after)) << child.since(after);
  expectShellWorks(child);
}

TEST_F(Interrupt, InteractiveDuringALoopOfFusedHandlers) {
  struct Loop {
    const char* text;
    const char* stopped;  // true once the loop stopped before its end
  } loops[] = {
      // Two superinstructions, the second ending in the loop's backward
      // jump: no handler of the loop is a plain one.
      {"L: x = x >> 1; y = y ^ x; n = n + 1; if (x < 3) goto L;", "n != 0"},
      // One handler for the whole round (a sequence of two), which starts
      // each next round itself, without a dispatch; the loop would end by
      // itself only after 2^31 rounds.
      {"for (n = 0; n < 2147483647; n++) { y += n ^ (y >> 3); }", "n > 0 && n < 2147483647"},
      // One handler for a round of three (a step, then a sequence of two).
      {"while (n < 2147483647) { y = y * 3 + (x ^ y ^ n); n = n + 1; }", "n > 0 && n < 2147483647"},
  };
  for (const Loop& loop : loops) {
    Child child({}, dir);
    ASSERT_TRUE(child.waitFor(kPrompt, 0));
    child.send("x = 0; y = 0; n = 0; print 77\n");
    ASSERT_TRUE(child.waitFor("77\n" + std::string(kPrompt), 0));
    size_t at = child.mark();
    child.send(std::string(loop.text) + "\n");
    ASSERT_TRUE(child.interruptUntil(kPrompt, at)) << loop.text << child.since(at);
    size_t after = child.mark();
    child.send(std::string("print ") + loop.stopped + "\n");
    ASSERT_TRUE(child.waitFor("1\n" + std::string(kPrompt), after)) << loop.text << child.since(after);
    expectShellWorks(child);
  }
}

TEST_F(Interrupt, InteractiveDuringALongPadding) {
  Child child({}, dir);
  ASSERT_TRUE(child.waitFor(kPrompt, 0));
  size_t at = child.mark();
  child.send("printf(\"%2147483647d\", 1); print 9999\n");
  ASSERT_TRUE(child.waitFor(std::string(100000, ' '), at));
  ASSERT_TRUE(child.interruptUntil(kPrompt, at));
  EXPECT_EQ(child.since(at).find("9999"), std::string::npos);
  expectShellWorks(child);
}

TEST_F(Interrupt, InteractiveWhileWaitingForInput) {
  Child child({}, dir);
  ASSERT_TRUE(child.waitFor(kPrompt, 0));
  size_t at = child.mark();
  child.send("x = aInput(\"number? \"); print x + 1000\n");
  ASSERT_TRUE(child.waitFor("number? ", at));
  ASSERT_TRUE(child.interruptUntil(kPrompt, at)) << child.since(at);
  // The run ended at the interrupted read: the print after it never ran.
  EXPECT_EQ(child.since(at).find("1000"), std::string::npos) << child.since(at);
  expectShellWorks(child);
}

// A FIFO that no one writes to holds "run", "!run" and PICTURE only until
// Ctrl+C: each then reports the file it could not read (PICTURE draws
// nothing) and the shell goes on.
TEST_F(Interrupt, InteractiveWhileAFifoWaitsForItsWriter) {
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  Child child({}, dir);
  ASSERT_TRUE(child.waitFor(kPrompt, 0));
  for (const char* line : {"run fifo\n", "!run fifo\n"}) {
    size_t at = child.mark();
    child.send(line);
    ASSERT_TRUE(child.interruptUntil(kPrompt, at)) << line << child.since(at);
    EXPECT_NE(child.since(at).find("fopen error"), std::string::npos) << child.since(at);
  }
  // So does a picture read from one.
  size_t at = child.mark();
  child.send("w = aOpenWin(8, 8, \"p\"); PICTURE \"fifo\", 0, 0; print 7007\n");
  ASSERT_TRUE(child.interruptUntil(kPrompt, at)) << child.since(at);
  EXPECT_EQ(child.since(at).find("7007"), std::string::npos) << child.since(at);
  expectShellWorks(child);
}

// Ctrl+C stops a long translation of "!run" (one whose ranges stand beside
// parentheses, so it is rewritten in one piece, each edit moving the rest).
TEST_F(Interrupt, InteractiveDuringATranslation) {
  if (system("command -v gcc >/dev/null") != 0) GTEST_SKIP() << "no gcc: nothing is translated";
  {
    std::ofstream f(dir + "/long.qm4");
    for (int k = 0; k < 40000; ++k) f << "x = ( :< 3);\n";
  }
  Child child({}, dir);
  ASSERT_TRUE(child.waitFor(kPrompt, 0));
  size_t at = child.mark();
  child.send("!run long.qm4\n");
  ASSERT_TRUE(child.interruptUntil(kPrompt, at)) << child.since(at);
  EXPECT_NE(child.since(at).find("ecTranslate: interrupted"), std::string::npos) << child.since(at);
  expectShellWorks(child);
}

TEST_F(Interrupt, InteractiveTwiceInARow) {
  Child child({}, dir);
  ASSERT_TRUE(child.waitFor(kPrompt, 0));
  // Twice at the prompt, with nothing running.
  child.interrupt();
  child.interrupt();
  size_t at = child.mark();
  child.send("print 1234\n");
  ASSERT_TRUE(child.waitFor("1234\n" + std::string(kPrompt), at)) << child.since(at);
  // Twice during a loop.
  at = child.mark();
  child.send("for (;;) { printf(\"spin\\n\"); }\n");
  ASSERT_TRUE(child.waitFor("spin\n", at));
  at = child.mark();
  child.interrupt();
  child.interrupt();
  ASSERT_TRUE(child.waitFor(kPrompt, at));
  // The second Ctrl+C lands either in the run or at the prompt after it,
  // which then shows once more; it is handled before the next line is
  // read, so once a line has been answered the output is settled.
  at = child.mark();
  child.send("print 99\n");
  ASSERT_TRUE(child.waitFor("99\n" + std::string(kPrompt), at)) << child.since(at);
  expectShellWorks(child);
}

// The end of input right after a Ctrl+C at the prompt still ends the shell
// (the wake-up that the signal left is not taken for more input to come).
TEST_F(Interrupt, InteractiveEndOfInputAfterACtrlCEndsTheShell) {
  Child child({}, dir);
  ASSERT_TRUE(child.waitFor(kPrompt, 0));
  child.interrupt();
  std::this_thread::sleep_for(300ms);  // the signal is taken before the input ends
  child.closeInput();
  int status = child.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Interrupts that land while the output is blocked on a full pipe (the
// program's lines, the buffer's flush after the stop, the prompt) lose no
// byte: the lines run on without a gap up to where the run stopped, and
// the prompt follows.
TEST_F(Interrupt, InteractiveLosesNoOutputWhileTheReaderIsSlow) {
  Child child({}, dir);
  ASSERT_TRUE(child.waitFor(kPrompt, 0));
  for (int round = 0; round < 3; ++round) {
    size_t at = child.mark();
    child.send("for (i = 0; i < 1000000; i++) { printf(\"%d\\n\", i); }\n");
    // The pipe fills and the loop's writes block on it.
    ASSERT_TRUE(child.waitFor("100\n", at));
    usleep(100000);
    for (int k = 0; k < 40; ++k) {
      child.interrupt();
      child.readLittle(700);
      usleep(1000);
    }
    ASSERT_TRUE(child.waitFor(kPrompt, at)) << round;
    // Interrupts still on their way show further prompts; then all is quiet.
    child.waitFor("\x01", at, 300ms);
    size_t sync = child.mark();
    child.send("print 777\n");
    ASSERT_TRUE(child.waitFor("777\n" + std::string(kPrompt), sync));
    const std::string text = child.since(at);
    size_t pos = 0;
    int expected = 0;
    while (pos < text.size() && text[pos] != '\n') {
      const std::string line = std::to_string(expected++) + "\n";
      ASSERT_EQ(text.compare(pos, line.size(), line), 0)
          << "round " << round << ", after line " << expected - 2 << ": "
          << text.substr(pos, 40);
      pos += line.size();
    }
    EXPECT_GT(expected, 100);
    std::string rest = text.substr(pos);
    std::string prompts;
    while (prompts.size() < rest.size() && rest.compare(0, prompts.size() + 5, prompts + kPrompt) == 0)
      prompts += kPrompt;
    EXPECT_FALSE(prompts.empty()) << rest.substr(0, 80);
    EXPECT_EQ(rest.substr(prompts.size()), "777\n" + std::string(kPrompt)) << round;
  }
  expectShellWorks(child);
}

TEST_F(Interrupt, InteractiveDuringMusicSilencesIt) {
  const std::string midi = dir + "/music.mid";
  setenv("QM4_MIDI_FILE", midi.c_str(), 1);
  Child child({}, dir);
  unsetenv("QM4_MIDI_FILE");
  ASSERT_TRUE(child.waitFor(kPrompt, 0));
  size_t at = child.mark();
  // The recording appears after the short first piece; the long second one
  // is playing then.
  child.send("p = aOpenPlay16(100); APlay_mml(p, 0, \"l16 c\"); APlay_run(p);"
             "APlay_mml(p, 0, \"l1 cdefgabc\"); APlay_run(p); print 99\n");
  auto deadline = Clock::now() + kPatience;
  while (access(midi.c_str(), F_OK) != 0 && Clock::now() < deadline) usleep(10000);
  ASSERT_TRUE(child.interruptUntil(kPrompt, at)) << child.since(at);
  EXPECT_EQ(child.since(at).find("99"), std::string::npos) << child.since(at);
  std::ifstream f(midi, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::remove(midi.c_str());
  // It ends with the reset, all notes off on channel 16, before the last notes.
  const std::string end("\xBF\x7B\x00\x00\xFF\x2F\x00", 7);
  ASSERT_GE(bytes.size(), end.size());
  EXPECT_EQ(bytes.substr(bytes.size() - end.size()), end);
  EXPECT_EQ(bytes.find("\x90\x47"), std::string::npos) << "the B was played";
  expectShellWorks(child);
}

// With a window open its thread runs beside the interpreter, and the signal
// may arrive on either. Skipped without a display (threads/interrupt runs
// these under Xvfb).
TEST_F(Interrupt, InteractiveWithAWindowOpen) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display: DISPLAY is not set (threads/interrupt runs this under Xvfb)";
  // Files that show how far each line has come: the snapshot of a refresh,
  // the MIDI recording after the short first piece.
  const std::string shot = dir + "/shot.png", midi = dir + "/music.mid";
  setenv("QM4_SNAPSHOT", shot.c_str(), 1);
  setenv("QM4_MIDI_FILE", midi.c_str(), 1);
  Child child({}, dir);
  unsetenv("QM4_SNAPSHOT");
  unsetenv("QM4_MIDI_FILE");
  ASSERT_TRUE(child.waitFor(kPrompt, 0));
  const struct {
    const char* line;
    const std::string& marker;
  } cases[] = {
      // A long wait that refreshes the window.
      {"w = aOpenWin(60, 40, \"qm4 interrupt\"); aFillRect(w, 5, 5, 10, 10, 0xff0000); "
       "aWait(600000); print 99\n",
       shot},
      // Music while the window is open.
      {"p = aOpenPlay16(100); APlay_mml(p, 0, \"l16 c\"); APlay_run(p); "
       "APlay_mml(p, 0, \"l1 cdefgabcdefgab\"); APlay_run(p); print 99\n",
       midi},
  };
  for (const auto& k : cases) {
    size_t at = child.mark();
    child.send(k.line);
    auto deadline = Clock::now() + kPatience;
    while (access(k.marker.c_str(), F_OK) != 0 && Clock::now() < deadline) usleep(10000);
    ASSERT_TRUE(child.interruptUntil(kPrompt, at)) << k.line << child.since(at);
    EXPECT_EQ(child.since(at).find("99"), std::string::npos) << k.line << child.since(at);
  }
  expectShellWorks(child);
  std::remove(shot.c_str());
  std::remove(midi.c_str());
}

TEST_F(Interrupt, BatchDuringCompilationEndsTheProcess) {
  writeLongFile();
  Child child({"long.qm4"}, dir);
  child.interrupt();
  expectEndedBySigint(child.finish());
}

TEST_F(Interrupt, BatchDuringALongPrintfLoopEndsTheProcess) {
  std::ofstream(dir + "/long.qm4") << "for (;;) { printf(\"tick\\n\"); }\n";
  Child child({"long.qm4"}, dir);
  ASSERT_TRUE(child.waitFor("tick\n", 0));
  child.interrupt();
  expectEndedBySigint(child.finish());
}

TEST_F(Interrupt, BatchWhileWaitingForInputEndsTheProcess) {
  std::ofstream(dir + "/long.qm4") << "x = aInput(\"number? \"); print x;\n";
  Child child({"long.qm4"}, dir);
  ASSERT_TRUE(child.waitFor("number? ", 0));
  child.interrupt();
  expectEndedBySigint(child.finish());
}

// The process ends while a long note sounds; the music is silenced first,
// so the recording ends with the reset after the note began.
TEST_F(Interrupt, BatchDuringALongNoteEndsTheRecordingWithTheReset) {
  const std::string midi = dir + "/music.mid";
  std::ofstream(dir + "/long.qm4")
      << "p = aOpenPlay16(100); APlay_mml(p, 0, \"l16 d\"); APlay_run(p);\n"
         "APlay_mml(p, 0, \"l1 cccccccc\"); APlay_run(p);\n";
  setenv("QM4_MIDI_FILE", midi.c_str(), 1);
  Child child({"long.qm4"}, dir);
  unsetenv("QM4_MIDI_FILE");
  // The recording appears after the short first piece.
  auto deadline = Clock::now() + kPatience;
  while (access(midi.c_str(), F_OK) != 0 && Clock::now() < deadline) usleep(10000);
  usleep(300000);
  child.interrupt();
  expectEndedBySigint(child.finish());
  std::ifstream f(midi, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::remove(midi.c_str());
  EXPECT_NE(bytes.find("\x90\x3c"), std::string::npos) << "the long note never began";
  // Control change 123 on the 16 channels, each followed by the next
  // event's time (no later), then the End of Track.
  std::string reset;
  for (int channel = 0; channel < 16; ++channel) reset += char(0xB0 + channel) + std::string("\x7b\0\0", 3);
  reset += std::string("\xFF\x2F\x00", 3);
  ASSERT_GE(bytes.size(), reset.size());
  EXPECT_EQ(bytes.substr(bytes.size() - reset.size()), reset);
}

std::string fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A run that animated a window and then plays a long note, ended by each
// signal, in batch mode and as a native program: the process ends by that
// signal, the GIF is whole (header to trailer), the MIDI recording ends
// with the reset and its End of Track, and the WAV file's header counts the
// samples it holds.
TEST_F(Interrupt, BatchEndedByEachSignalWritesTheRecordings) {
  const std::string program = dir + "/long.qm4", gif = dir + "/run.gif", midi = dir + "/run.mid",
                    shot = dir + "/shot.png", wav = dir + "/run.wav";
  std::ofstream(program) << "w = aOpenWin(8, 8, \"t\");\n"
                            "for (i = 0; i < 5; i++) { aSetPix(w, i, 0, 0xff0000); aWait(40); }\n"
                            "p = aOpenPlay16(100); APlay_mml(p, 0, \"l1 cccccccc\"); APlay_run(p);\n";
  // The native program, built by a run on the virtual clock (which takes no
  // time), then started from the cache.
  mkdir((dir + "/cache").c_str(), 0755);
  const std::string build = "cd '" + dir + "' && printf '!run long.qm4\\n' | env -u DISPLAY QM4_CLOCK=virtual '" +
                            QM4_BINARY + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(build.c_str()), 0);
  const std::string native = dir + "/cache/long.qm4.exe";
  ASSERT_EQ(access(native.c_str(), X_OK), 0) << "no native program was built";
  const char* display = std::getenv("DISPLAY");
  const std::string savedDisplay = display ? display : "";
  for (const auto& [binary, args] : {std::pair{std::string(QM4_BINARY), std::vector<std::string>{"long.qm4"}},
                                     std::pair{native, std::vector<std::string>{}}})
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(binary);
    unsetenv("DISPLAY");
    setenv("QM4_GIF", gif.c_str(), 1);
    setenv("QM4_MIDI_FILE", midi.c_str(), 1);
    setenv("QM4_SNAPSHOT", shot.c_str(), 1);
    setenv("QM4_WAV_FILE", wav.c_str(), 1);
    Child child(args, dir, binary);
    unsetenv("QM4_WAV_FILE");
    unsetenv("QM4_GIF");
    unsetenv("QM4_MIDI_FILE");
    unsetenv("QM4_SNAPSHOT");
    if (display) setenv("DISPLAY", savedDisplay.c_str(), 1);
    // The first refresh writes the snapshot; the frames and the note follow.
    auto deadline = Clock::now() + kPatience;
    while (access(shot.c_str(), F_OK) != 0 && Clock::now() < deadline) usleep(10000);
    usleep(800000);
    kill(child.pid(), sig);
    int status = child.finish();
    ASSERT_TRUE(WIFSIGNALED(status)) << sig << " status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    std::string g = fileBytes(gif), m = fileBytes(midi);
    EXPECT_EQ(g.substr(0, 6), "GIF89a") << sig;
    EXPECT_EQ(g.empty() ? 0 : g.back(), ';') << sig;
    EXPECT_NE(m.find("\x90\x3c"), std::string::npos) << sig << ": the long note never began";
    EXPECT_EQ(m.size() >= 3 ? m.substr(m.size() - 3) : m, std::string("\xFF\x2F\x00", 3)) << sig;
    // (Without the synthesiser there is nothing to render, and it says so.)
    if (child.since(0).find("cannot render") == std::string::npos) {
      std::string w = fileBytes(wav);
      ASSERT_GE(w.size(), 44u) << sig;
      EXPECT_EQ(w.substr(0, 4), "RIFF") << sig;
      auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(w[at])) | uint32_t(uint8_t(w[at + 1])) << 8 |
               uint32_t(uint8_t(w[at + 2])) << 16 | uint32_t(uint8_t(w[at + 3])) << 24;
      };
      EXPECT_EQ(le32(4), w.size() - 8) << sig;
      EXPECT_EQ(le32(40), w.size() - 44) << sig;
      // The note's first piece is there: the quarter of a second at least.
      EXPECT_GE(w.size(), 44u + 44100u * 4 / 4) << sig;
    }
    for (const std::string& f : {gif, midi, shot, wav}) std::remove(f.c_str());
  }
}

// A hang-up or a termination that whoever started the process ignores (as
// nohup does) stays ignored: the run goes on to its end.
TEST_F(Interrupt, BatchKeepsASignalItsStarterIgnores) {
  std::ofstream(dir + "/long.qm4") << "aWait(1000); print 9;\n";
  for (int sig : {SIGHUP, SIGTERM}) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]), close(out[1]);
      signal(sig, SIG_IGN);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execl(QM4_BINARY, QM4_BINARY, "long.qm4", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    usleep(300000);
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    char text[16] = {};
    ssize_t n = read(out[0], text, sizeof text - 1);
    close(out[0]);
    ASSERT_TRUE(WIFEXITED(status)) << sig << " status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(std::string(text, n > 0 ? size_t(n) : 0), "9\n") << sig;
  }
}

// With its output in a file, a batch program's printed lines sit in the
// output buffer; Ctrl+C must not lose them. The program prints, then makes
// the window write a snapshot (the sign that the print is done) and spins.
TEST_F(Interrupt, BatchFlushesOutputRedirectedToAFile) {
  std::string program = dir + "/long.qm4", out = dir + "/out.txt", picture = dir + "/shot.png";
  std::ofstream(program) << "print 7777;\nw = aOpenWin(8, 8, \"t\"); aWait(1);\nfor (;;) { }\n";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    signal(SIGINT, SIG_DFL);
    unsetenv("DISPLAY");
    setenv("QM4_SNAPSHOT", picture.c_str(), 1);
    execl(QM4_BINARY, QM4_BINARY, program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto deadline = Clock::now() + kPatience;
  while (access(picture.c_str(), F_OK) != 0 && Clock::now() < deadline) usleep(10000);
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  expectEndedBySigint(status);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "7777\n");
  std::remove(out.c_str());
  std::remove(picture.c_str());
}

}  // namespace
