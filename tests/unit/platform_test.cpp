// The host layer: a sleep that the stop flag ends early; the program's
// clock; a MIDI output that another thread silences; the line that says why
// the music is silent; files made fresh, never written through a link.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi.h"
#include "platform/platform.h"

namespace qm4::test {
namespace {

using namespace std::chrono_literals;

// A ten-minute sleep ends once the flag is set, before it or while it sleeps.
TEST(Platform, SleepEndsWhenTheStopFlagIsSet) {
  for (bool setBefore : {true, false}) {
    std::atomic<int> stop{setBefore ? 1 : 0};
    auto sleeping = std::async(std::launch::async, [&] { platform::sleepMilliseconds(600000, &stop); });
    if (!setBefore) {
      std::this_thread::sleep_for(20ms);
      stop.store(1);
    }
    EXPECT_EQ(sleeping.wait_for(60s), std::future_status::ready) << "set before: " << setBefore;
  }
}

// The program's sleeps on the real clock take their time and end on the
// stop flag; an installed clock takes them over, and one that is virtual
// moves on by each sleep at once.
TEST(Platform, ProgramSleepsGoToTheProgramClock) {
  platform::ProgramClock& real = platform::programClock();
  ASSERT_FALSE(real.isVirtual()) << "the tests run on the real clock";
  const int64_t before = real.milliseconds();
  platform::programSleep(30);
  EXPECT_GE(real.milliseconds() - before, 30);
  std::atomic<int> stop{1};
  const auto start = std::chrono::steady_clock::now();
  platform::programSleep(600000, &stop);
  std::atomic<uint8_t> state{2};
  platform::programSleepWhile(600000, state, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  struct Counting final : platform::ProgramClock {
    int64_t now = 0;
    int sleeps = 0;
    int64_t milliseconds() override { return now; }
    void sleep(int64_t ms, bool (*)(const void*), const void*) override { now += ms; ++sleeps; }
    bool isVirtual() const override { return true; }
  } counting;
  platform::setProgramClock(&counting);
  std::atomic<int> running{0};
  std::atomic<uint8_t> playing{1};
  platform::programSleep(250, &running);
  platform::programSleepWhile(3600000, playing, 1);
  EXPECT_EQ(platform::programClock().milliseconds(), 3600250);
  EXPECT_EQ(counting.sleeps, 2);
  platform::setProgramClock(nullptr);
  EXPECT_EQ(&platform::programClock(), &real);
}

// The line names the cause, says what to install only for what is missing,
// and points to QM4_WAV_FILE.
TEST(Platform, SilentMusicLineNamesTheCause) {
  struct Case {
    platform::MissingSound missing;
    const char* line;
  };
  const std::string start = "qm4: the music is silent: ";
  const Case cases[] = {
      {{true, false, false}, "no synthesiser is running and the synthesiser library libfluidsynth3 is not "
                             "installed (apt-get install libfluidsynth3); QM4_WAV_FILE=FILE.wav renders it "
                             "into a file once that is installed"},
      {{true, false, true}, "no synthesiser is running and the synthesiser library libfluidsynth3 is not "
                            "installed (apt-get install libfluidsynth3 fluid-soundfont-gm); "
                            "QM4_WAV_FILE=FILE.wav renders it into a file once that is installed"},
      {{false, true, false}, "this machine has no audio device to play it on; QM4_WAV_FILE=FILE.wav "
                             "renders it into a file instead"},
      {{false, true, true}, "this machine has no audio device to play it on (apt-get install "
                            "fluid-soundfont-gm); QM4_WAV_FILE=FILE.wav renders it into a file once "
                            "that is installed"},
      {{false, false, true}, "there is no General MIDI soundfont in /usr/share/sounds/sf2 (apt-get "
                             "install fluid-soundfont-gm); QM4_WAV_FILE=FILE.wav renders it into a "
                             "file once that is installed"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::silentMusicLine(c.missing), start + c.line);
}

// A device that counts what reaches it; a send can be made to hang in it.
struct FakeDevice : platform::MidiOutput {
  std::atomic<int> sent{0}, resets{0};
  std::atomic<bool> hang{false}, hanging{false};
  void send(uint32_t) override {
    if (hang.load()) {
      hanging.store(true);
      while (hang.load()) std::this_thread::sleep_for(1ms);
    }
    ++sent;
  }
  void reset() override { ++resets; }
};

// Silencing sends one reset and drops everything after it; while a send
// hangs in the device it gives up after its wait instead of hanging too,
// and succeeds once the send is through.
TEST(Platform, GuardedMidiOutputIsSilencedFromAnotherThread) {
  for (bool sendHangs : {false, true}) {
    auto owned = std::make_unique<FakeDevice>();
    FakeDevice& device = *owned;
    platform::GuardedMidiOutput out(std::move(owned));
    out.send(0x403C90);
    std::future<void> player;
    if (sendHangs) {
      device.hang.store(true);
      player = std::async(std::launch::async, [&] { out.send(0x403C90); });
      while (!device.hanging.load()) std::this_thread::sleep_for(1ms);
      auto silencing = std::async(std::launch::async, [&] { return out.silence(20); });
      ASSERT_EQ(silencing.wait_for(60s), std::future_status::ready);
      EXPECT_FALSE(silencing.get());
      EXPECT_EQ(device.resets.load(), 0);
      device.hang.store(false);
      player.get();
    }
    EXPECT_TRUE(out.silence(20)) << "send hangs: " << sendHangs;
    EXPECT_TRUE(out.silence(20));
    out.send(0x403C90);
    out.reset();
    EXPECT_EQ(device.resets.load(), 1) << "send hangs: " << sendHangs;
    EXPECT_EQ(device.sent.load(), sendHangs ? 2 : 1);
  }
}

}  // namespace
}  // namespace qm4::test

namespace qm4::test {
namespace {

// A scratch folder, removed with what is in it.
struct Folder {
  std::string path;
  Folder() {
    char pattern[] = "/tmp/qm4-fresh-XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
  }
  ~Folder() {
    for (const std::string& name : names()) unlink((path + "/" + name).c_str());
    rmdir(path.c_str());
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
      closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool isLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A link at the path, or at the names a temporary used to have, is replaced
// or passed by, never written through; the link's target keeps its bytes.
// With keepLink the link stays and the file it names (through a relative
// link and a chain of two) gets the bytes. Nothing else is left beside.
TEST(Platform, FreshFilesAreNeverWrittenThroughALink) {
  Folder f;
  ASSERT_FALSE(f.path.empty());
  std::ofstream(f / "victim") << "keep";
  ASSERT_EQ(symlink((f / "victim").c_str(), (f / "out").c_str()), 0);
  ASSERT_EQ(symlink((f / "victim").c_str(), (f / "out.tmp").c_str()), 0);
  std::string error;
  ASSERT_TRUE(platform::writeFileFresh(f / "out", "new bytes", &error)) << error;
  EXPECT_FALSE(isLink(f / "out"));
  EXPECT_EQ(contents(f / "out"), "new bytes");
  EXPECT_EQ(contents(f / "victim"), "keep");
  EXPECT_EQ(f.names(), (std::vector<std::string>{"out", "out.tmp", "victim"}));

  ASSERT_EQ(symlink("victim", (f / "middle").c_str()), 0);
  ASSERT_EQ(symlink("middle", (f / "history").c_str()), 0);
  ASSERT_TRUE(platform::writeFileFresh(f / "history", "entry\n", &error,
                                       {.mode = 0600, .keepLink = true, .durable = true}))
      << error;
  EXPECT_TRUE(isLink(f / "history"));
  EXPECT_TRUE(isLink(f / "middle"));
  EXPECT_EQ(contents(f / "victim"), "entry\n");
  struct stat info {};
  ASSERT_EQ(stat((f / "victim").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A dangling link gets its file made.
  ASSERT_EQ(symlink("absent", (f / "dangling").c_str()), 0);
  ASSERT_TRUE(platform::writeFileFresh(f / "dangling", "x", &error, {.keepLink = true})) << error;
  EXPECT_EQ(contents(f / "absent"), "x");
  EXPECT_EQ(f.names(), (std::vector<std::string>{"absent", "dangling", "history", "middle", "out",
                                                  "out.tmp", "victim"}));
}

// A fill that fails, or a folder that cannot be written, leaves the path as
// it was, no temporary behind, and says why.
TEST(Platform, AFreshFileThatFailsLeavesThePathAsItWas) {
  Folder f;
  std::ofstream(f / "out") << "old";
  std::string error;
  EXPECT_FALSE(platform::writeFileFresh(
      f / "out", [](std::FILE* file, const std::string&) { return std::fputs("half", file), false; },
      &error));
  EXPECT_EQ(contents(f / "out"), "old");
  EXPECT_EQ(f.names(), std::vector<std::string>{"out"});
  error.clear();
  EXPECT_FALSE(platform::writeFileFresh(f / "no folder/out", "x", &error));
  EXPECT_FALSE(error.empty());
  // A program may fill the temporary by its name.
  ASSERT_TRUE(platform::writeFileFresh(
      f / "out",
      [](std::FILE*, const std::string& temporary) {
        std::ofstream(temporary) << "by name";
        return true;
      },
      &error));
  EXPECT_EQ(contents(f / "out"), "by name");
  EXPECT_EQ(f.names(), std::vector<std::string>{"out"});
}

// A new file is made only where nothing is, a link counting as something.
TEST(Platform, ANewFileIsNeverMadeThroughALink) {
  Folder f;
  ASSERT_EQ(symlink((f / "target").c_str(), (f / "link").c_str()), 0);
  bool exists = false;
  EXPECT_EQ(platform::createNewFile(f / "link", &exists), nullptr);
  EXPECT_TRUE(exists);
  EXPECT_NE(access((f / "target").c_str(), F_OK), 0);
  FILE* made = platform::createNewFile(f / "made", &exists);
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  EXPECT_FALSE(exists);
}

size_t openDescriptors() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// A watch that cannot start (its folder is missing) keeps no descriptor,
// and neither does a listing of a folder (Tab's paths), which names its
// folders with a "/", nor a temporary folder made and removed with a file.
TEST(Platform, AWatchThatCannotStartAndAFolderListingLeaveNoDescriptorOpen) {
  Folder f;
  ASSERT_EQ(mkdir((f / "sub").c_str(), 0700), 0);
  std::ofstream(f / "b.qm4") << "print 1;";
  const size_t before = openDescriptors();
  for (int k = 0; k < 3; ++k) {
    platform::FileWatch watch(f / "missing/prog.qm4");
    EXPECT_FALSE(watch.watching());
    EXPECT_EQ(platform::directoryEntries(f.path), (std::vector<std::string>{"b.qm4", "sub/"}));
    const std::string scratch = platform::makeTemporaryFolder(f / "tmp");
    ASSERT_FALSE(scratch.empty());
    std::ofstream(scratch + "/x") << "x";
    platform::removeTemporaryFolder(scratch);
    EXPECT_NE(access(scratch.c_str(), F_OK), 0);
  }
  EXPECT_EQ(openDescriptors(), before);
  rmdir((f / "sub").c_str());
}

// Events of other files in the folder come in the same read as the watched
// file's: the save is seen among them, wherever it lies in the read.
TEST(Platform, AWatchSeesItsFileAmongOtherFilesEvents) {
  Folder f;
  platform::FileWatch watch(f / "prog.qm4");
  ASSERT_TRUE(watch.watching());
  for (const char* other : {"a.txt", "bb.txt", "ccc.txt"}) std::ofstream(f / other) << "x";
  std::ofstream(f / "prog.qm4") << "print 1;";
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    watch.waitForSave(10, 200);
    done = true;
  });
  for (int k = 0; k < 300 && !done; ++k) usleep(10000);
  EXPECT_TRUE(done) << "the save was missed among the other files' events";
  // A save of the file alone ends a wait that missed it.
  if (!done) std::ofstream(f / "prog.qm4") << "print 2;";
  waiter.join();
}

}  // namespace
}  // namespace qm4::test
