// Animated GIF recordings, read back by an independent decoder (Pillow):
// frame delays and merging, the colours kept or rounded, the changed
// rectangles, the time and size limits, QM4_GIF on a headless window with
// an injected clock, and the F9 recording and its numbered file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "window/window.h"

namespace qm4::test {
namespace {

using window::GifRecording;
using Picture = std::vector<uint32_t>;

// A scratch folder that goes away with the test.
struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    char name[] = "/tmp/qm4-gif-XXXXXX";
    dir = mkdtemp(name);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
};

struct Decoded {
  int frames = 0;
  int width = 0, height = 0;
  int loop = -1;
  std::vector<int> delaysMs;
  std::vector<Picture> pictures;  // what a viewer shows at each frame, 0xRRGGBB
};

bool readerAvailable() {
  return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}

// Decodes a GIF file with the reader script; fails the test when it cannot.
Decoded decodeFile(const std::string& gif) {
  Decoded d;
  Scratch out;
  std::string list = out.path("list");
  std::string command = std::string("/usr/bin/python3 ") + QM4_GIF_READER + " '" + gif + "' '" +
                        out.dir.string() + "' >'" + list + "' 2>&1";
  int status = std::system(command.c_str());
  std::ifstream in(list);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(status, 0) << first;
  if (status != 0) return d;
  char size[64] = {};
  std::sscanf(first.c_str(), "frames %d %63s loop %d", &d.frames, size, &d.loop);
  std::sscanf(size, "%dx%d", &d.width, &d.height);
  for (int n = 0, ms; n < d.frames && in >> ms; ++n) {
    d.delaysMs.push_back(ms);
    std::ifstream raw(out.path(std::to_string(n) + ".rgb"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    Picture p(bytes.size() / 3);
    for (size_t i = 0; i < p.size(); ++i) {
      p[i] = uint32_t(uint8_t(bytes[3 * i])) << 16 | uint32_t(uint8_t(bytes[3 * i + 1])) << 8 |
             uint8_t(bytes[3 * i + 2]);
    }
    d.pictures.push_back(std::move(p));
  }
  return d;
}

Decoded decode(const std::vector<uint8_t>& bytes) {
  Scratch s;
  std::string gif = s.path("r.gif");
  std::ofstream(gif, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             std::streamsize(bytes.size()));
  return decodeFile(gif);
}

#define REQUIRE_READER() \
  if (!readerAvailable()) GTEST_SKIP() << "python3-pil is not installed"

constexpr int kW = 4, kH = 3;
// Picture number k: every pixel the same colour, its low byte k (k from 1).
Picture plain(int k) { return Picture(kW * kH, 0x102000u + uint32_t(k)); }

struct Step {
  int picture;  // 0 ends the recording
  int64_t ms;
};

TEST(GifRecording, DelaysComeFromTheRefreshesAndShortOrRepeatedFramesMerge) {
  REQUIRE_READER();
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<int> delaysMs;
    std::vector<int> pictures;
  };
  const Case cases[] = {
      {"one frame", {{1, 0}, {0, 500}}, {500}, {1}},
      {"delays between refreshes", {{1, 0}, {2, 100}, {3, 250}, {0, 400}}, {100, 150, 150}, {1, 2, 3}},
      {"identical refreshes are one frame", {{1, 0}, {1, 50}, {2, 100}, {2, 150}, {0, 300}},
       {100, 200}, {1, 2}},
      {"a frame under 2/100 s gives its time to the next",
       {{1, 0}, {2, 100}, {3, 110}, {0, 300}}, {100, 200}, {1, 3}},
      {"a frame of 2/100 s stays", {{1, 0}, {2, 100}, {3, 120}, {0, 300}}, {100, 20, 180},
       {1, 2, 3}},
      {"a short frame between two equal ones vanishes", {{1, 0}, {2, 100}, {1, 105}, {0, 300}},
       {300}, {1}},
      {"the last frame lasts at least 2/100 s", {{1, 0}, {2, 100}, {0, 101}}, {100, 20}, {1, 2}},
      {"a frame starts at its start clock, not at 0", {{1, 5000}, {2, 5100}, {0, 5300}},
       {100, 200}, {1, 2}},
      // GIF delays are hundredths: a time is rounded to the nearest, not cut.
      {"delays are rounded to hundredths", {{1, 0}, {2, 157}, {3, 300}, {0, 492}},
       {160, 140, 190}, {1, 2, 3}},
  };
  for (const Case& k : cases) {
    GifRecording r(kW, kH);
    std::vector<uint8_t> bytes;
    for (const Step& s : k.steps) {
      if (s.picture) {
        EXPECT_TRUE(r.add(plain(s.picture).data(), s.ms)) << k.what;
      } else {
        bytes = r.finish(s.ms);
      }
    }
    Decoded d = decode(bytes);
    EXPECT_EQ(d.width, kW) << k.what;
    EXPECT_EQ(d.loop, 0) << k.what << ": plays forever";
    EXPECT_EQ(d.delaysMs, k.delaysMs) << k.what;
    std::vector<int> shown;
    for (const Picture& p : d.pictures) shown.push_back(int(p[0] & 0xff));
    EXPECT_EQ(shown, k.pictures) << k.what;
  }
}

TEST(GifRecording, StopsAtThirtySecondsAndAtItsSize) {
  REQUIRE_READER();
  GifRecording timed(kW, kH);
  EXPECT_TRUE(timed.add(plain(1).data(), 1000));
  EXPECT_TRUE(timed.add(plain(2).data(), 11000));
  EXPECT_TRUE(timed.add(plain(3).data(), 30000));
  EXPECT_FALSE(timed.add(plain(4).data(), 31000));
  EXPECT_STREQ(timed.limit(), window::kGifLimitTime);
  EXPECT_FALSE(timed.add(plain(5).data(), 31100)) << "nothing more is taken";
  Decoded d = decode(timed.finish(40000));
  EXPECT_EQ(d.delaysMs, (std::vector<int>{10000, 19000, 1000}));
  // The last millisecond before the limit is still recorded.
  GifRecording edge(kW, kH);
  EXPECT_TRUE(edge.add(plain(1).data(), 500));
  EXPECT_TRUE(edge.add(plain(2).data(), 30499));
  EXPECT_EQ(edge.limit(), nullptr);
  EXPECT_FALSE(edge.add(plain(3).data(), 30500));
  EXPECT_STREQ(edge.limit(), window::kGifLimitTime);
  EXPECT_EQ(decode(edge.finish(30500)).frames, 2);

  // Noise does not compress: a few frames fill a small limit, and the file
  // stays a whole GIF below it.
  constexpr size_t kLimit = 3000;
  constexpr int kSide = 32;
  GifRecording sized(kSide, kSide, kLimit);
  std::mt19937 noise(7);
  int taken = 0;
  for (int frame = 0; frame < 50; ++frame) {
    Picture p(kSide * kSide);
    for (auto& v : p) v = noise() % 200;
    if (!sized.add(p.data(), frame * 100)) break;
    ++taken;
  }
  EXPECT_LT(taken, 50);
  EXPECT_STREQ(sized.limit(), window::kGifLimitSize);
  std::vector<uint8_t> bytes = sized.finish(10000);
  EXPECT_LE(bytes.size(), kLimit);
  d = decode(bytes);
  EXPECT_GE(d.frames, 1);
  EXPECT_EQ(d.frames, sized.framesWritten());

  // A limit the whole file meets exactly keeps every frame; one byte less
  // loses the last frame and says why.
  auto record = [&](size_t limit, std::vector<uint8_t>* bytes) {
    GifRecording r(kSide, kSide, limit);
    std::mt19937 same(11);
    int kept = 0;
    for (int frame = 0; frame < 4; ++frame) {
      Picture p(kSide * kSide);
      for (auto& v : p) v = same() % 200;
      if (r.add(p.data(), frame * 100)) ++kept;
    }
    *bytes = r.finish(1000);
    return std::make_pair(kept, r.limit() ? std::string(r.limit()) : std::string());
  };
  std::vector<uint8_t> whole, exact, under;
  auto [framesWhole, limitWhole] = record(window::kGifMaxBytes, &whole);
  ASSERT_EQ(framesWhole, 4);
  auto [framesExact, limitExact] = record(whole.size(), &exact);
  EXPECT_EQ(framesExact, 4);
  EXPECT_EQ(limitExact, "") << "a file of exactly the limit is within it";
  EXPECT_EQ(exact, whole);
  auto [framesUnder, limitUnder] = record(whole.size() - 1, &under);
  EXPECT_LT(decode(under).frames, 4);
  EXPECT_LE(under.size(), whole.size() - 1);
  EXPECT_EQ(limitUnder, window::kGifLimitSize);
}

// The level of the six (0, 51, ..., 255) nearest to a channel value.
uint32_t nearestLevel(uint32_t v) {
  uint32_t best = 0;
  for (uint32_t level = 0; level <= 255; level += 51) {
    if (std::abs(int(v) - int(level)) < std::abs(int(v) - int(best))) best = level;
  }
  return best;
}

TEST(GifRecording, ColoursAreExactUpTo256AndRoundedAbove) {
  REQUIRE_READER();
  constexpr int kSide = 16;
  std::mt19937 random(3);
  Picture many(kSide * kSide + 1);
  for (size_t i = 0; i < many.size(); ++i) many[i] = (uint32_t(i) * 0x010305u + random()) & 0xffffff;
  many[0] = 0xff000000u | many[0];  // the top byte is not a colour
  for (int count : {256, 257}) {
    // `count` distinct colours in a 16 x 16 or 257 x 1 frame.
    const int w = count == 256 ? kSide : count, h = count == 256 ? kSide : 1;
    Picture p(many.begin(), many.begin() + count);
    // A second frame changes two pixels to colours of their own: the far
    // corners of the 256-colour frame, two near ones of the 257-colour row.
    const size_t first = count == 256 ? 0 : 3, last = count == 256 ? size_t(count) - 1 : 6;
    Picture q = p;
    q[first] = 0x0a0b0c;
    q[last] = 0xfdfeff;
    GifRecording r(w, h);
    r.add(p.data(), 0);
    r.add(q.data(), 100);
    Decoded d = decode(r.finish(200));
    ASSERT_EQ(d.frames, 2) << count;
    for (int frame = 0; frame < 2; ++frame) {
      const Picture& source = frame == 0 ? p : q;
      for (size_t i = 0; i < source.size(); ++i) {
        uint32_t c = source[i] & 0xffffff;
        uint32_t want = c;
        // Above 256 colours the first frame is rounded; the second changes a
        // rectangle with few colours, which keeps them exactly, over what
        // the first left elsewhere.
        const bool changed = frame == 1 && i >= first && i <= last;
        if (count > 256 && !changed) {
          want = nearestLevel(c >> 16) << 16 | nearestLevel((c >> 8) & 0xff) << 8 |
                 nearestLevel(c & 0xff);
        }
        ASSERT_EQ(d.pictures[size_t(frame)][i], want)
            << count << " colours, frame " << frame << ", pixel " << i;
      }
    }
  }
}

TEST(GifRecording, BadSizesAndEmptyRecordingsGiveNoFile) {
  GifRecording none(kW, kH);
  EXPECT_TRUE(none.finish(100).empty());
  for (auto [w, h] : {std::pair{0, 5}, {5, -1}, {70000, 1}}) {
    GifRecording bad(w, h);
    uint32_t pixel = 0;
    EXPECT_FALSE(bad.add(&pixel, 0));
    EXPECT_TRUE(bad.finish(100).empty());
  }
}

// An interpreter whose windows stay headless and whose sleeps move a clock
// instead of waiting; the pictures of its refreshes are kept.
struct Recorded {
  Interpreter in;
  int64_t now = 1000;
  std::vector<Picture> refreshes;
  std::vector<int64_t> times;
  explicit Recorded(const std::string& gifPath) {
    setenv("QM4_GIF", gifPath.c_str(), 1);
    window::Options o;
    o.headless = true;
    o.sleep = [this](int32_t ms) { now += ms; };
    o.clock = [this] { return now; };
    o.refreshed = [this](const window::Window& w) {
      refreshes.emplace_back(w.pixels, w.pixels + size_t(w.width) * size_t(w.height));
      times.push_back(now);
    };
    window::configure(in.c->rt, o);
    unsetenv("QM4_GIF");
  }
  void exit() {
    for (auto& hook : in.c->rt.exitHooks) hook(in.c->rt);
  }
};

TEST(GifRecording, Qm4GifRecordsTheCurrentWindowsRunWithItsPixels) {
  REQUIRE_READER();
  Scratch s;
  const std::string gif = s.path("run.gif");
  Recorded r(gif);
  // A cell window: palette colours and a pattern, one change per wait.
  EXPECT_EQ(r.in.run("w = aOpenWinEx(3, 2, \"cells\");"
                     "for (i = 0; i < 4; i++) { aFillRect(w, 1, 1, i % 3, i / 3, i + 9); aWait(70); }"
                     "aEch(w, 2, 1, 2, 14, 1); aWait(30);"),
            "");
  r.exit();
  Decoded d = decodeFile(gif);
  ASSERT_EQ(d.frames, 5);
  EXPECT_EQ(d.width, 48);
  EXPECT_EQ(d.height, 32);
  // Each refresh drew something new; the last picture lasts until the exit.
  EXPECT_EQ(d.delaysMs, (std::vector<int>{70, 70, 70, 70, 30}));
  ASSERT_GE(r.refreshes.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    Picture want = r.refreshes[size_t(k)];
    for (auto& v : want) v &= 0xffffff;
    EXPECT_EQ(d.pictures[size_t(k)], want) << "frame " << k;
  }

  // A forgotten recording stops at 30 seconds and says so.
  const std::string longGif = s.path("long.gif");
  Recorded forever(longGif);
  std::string err = captureStderr([&] {
    EXPECT_EQ(forever.in.run("w = aOpenWin(8, 8, \"t\");"
                             "for (i = 0; i < 40; i++) { aSetPix(w, i % 8, 0, 0xff0000 + i); aWait(1000); }"),
              "");
  });
  EXPECT_EQ(err, "GIF recording " + longGif + " stopped at its limit of 30 seconds\n");
  // A second open releases the window, which writes its file; so does the
  // end on a signal (Ctrl+C, SIGTERM, SIGHUP), also after the limit, and
  // while a recording still goes on.
  const std::string endedGif = s.path("ended.gif"), shortGif = s.path("short.gif");
  Recorded ended(endedGif), going(shortGif);
  captureStderr([&] {
    ended.in.run("w = aOpenWin(8, 8, \"t\");"
                 "for (i = 0; i < 40; i++) { aSetPix(w, i % 8, 0, 0xff0000 + i); aWait(1000); }");
  });
  going.in.run("w = aOpenWin(8, 8, \"t\"); aSetPix(w, 1, 1, 0xff); aWait(40); aSetPix(w, 2, 1, 0xff); aWait(60);");
  forever.in.run("w = aOpenWin(8, 8, \"t\");");
  for (Recorded* r : {&ended, &going}) {
    ASSERT_NE(r->in.c->rt.endRecordings, nullptr);
    r->in.c->rt.endRecordings(r->in.c->rt);
  }
  for (const std::string& gif : {longGif, endedGif}) {
    d = decodeFile(gif);
    ASSERT_EQ(d.frames, 30) << gif;
    int total = 0;
    for (int ms : d.delaysMs) total += ms;
    EXPECT_EQ(total, 30000) << gif;
  }
  d = decodeFile(shortGif);
  EXPECT_EQ(d.delaysMs, (std::vector<int>{40, 60}));

  // A file that cannot be written is reported.
  Recorded lost(s.path("missing/folder.gif"));
  lost.in.run("w = aOpenWin(2, 2, \"t\"); aWait(10);");
  EXPECT_EQ(captureStderr([&] { lost.exit(); }),
            "QM4_GIF: cannot write " + s.path("missing/folder.gif") + "\n");
}

TEST(GifRecording, F9StartsAndStopsARecordingNumberedWithThePictures) {
  REQUIRE_READER();
  Scratch s;
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(s.dir.c_str()), 0);
  std::fclose(std::fopen("qm4-0000.png", "wb"));
  {
    Recorded r("");
    r.in.run("w = aOpenWin(4, 2, \"keys\"); aSetPix(w, 0, 0, 0x00ff00); aWait(1);");
    window::Window& w = *window::find(r.in.c->rt, r.in.value("w"));
    EXPECT_EQ(window::recordKey(w, w.pixels, w.width, w.height), "keys (recording GIF, F9 stops)");
    r.now += 500;
    r.in.run("aSetPix(w, 3, 1, 0x0000ff); aWait(1);");
    r.now += 250;
    std::string title;
    EXPECT_EQ(captureStderr([&] { title = window::recordKey(w, w.pixels, w.width, w.height); }),
              "F9: wrote " + s.dir.string() + "/qm4-0001.gif\n");
    EXPECT_EQ(title, "keys");
    EXPECT_FALSE(std::filesystem::exists("qm4-0000.gif")) << "the number of the picture is taken";
    Decoded d = decodeFile("qm4-0001.gif");
    EXPECT_EQ(d.delaysMs, (std::vector<int>{500, 250}));
    ASSERT_EQ(d.frames, 2);
    EXPECT_EQ(d.pictures[1][7], 0x0000ffu);
  }
  ASSERT_EQ(chdir(cwd), 0);
  std::free(cwd);
}

// F12 and F9 each say in one line what they wrote, or where they could not.
TEST(GifRecording, F12AndF9SayWhatTheyWroteOrWhereTheyFailed) {
  REQUIRE_READER();
  Scratch s;
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(s.dir.c_str()), 0);
  {
    Recorded r("");
    r.in.run("w = aOpenWin(4, 2, \"keys\"); aSetPix(w, 0, 0, 0x00ff00); aWait(1);");
    window::Window& w = *window::find(r.in.c->rt, r.in.value("w"));
    EXPECT_EQ(captureStderr([&] { window::snapshotKey(w, w.pixels, w.width, w.height); }),
              "F12: wrote " + s.dir.string() + "/qm4-0000.png\n");
    EXPECT_TRUE(std::filesystem::exists("qm4-0000.png"));
    // An F9 recording still going when the process ends is written then.
    EXPECT_EQ(captureStderr([&] { window::recordKey(w, w.pixels, w.width, w.height); }), "");
    r.now += 100;
    EXPECT_EQ(captureStderr([&] { r.exit(); }), "F9: wrote " + s.dir.string() + "/qm4-0001.gif\n");

    // A folder that is gone takes neither.
    w.snapshotFolder = s.path("gone");
    EXPECT_EQ(captureStderr([&] { window::snapshotKey(w, w.pixels, w.width, w.height); }),
              "F12: cannot write a picture in " + s.path("gone") + "\n");
    window::recordKey(w, w.pixels, w.width, w.height);
    r.now += 100;
    EXPECT_EQ(captureStderr([&] { window::recordKey(w, w.pixels, w.width, w.height); }),
              "F9: cannot write a GIF recording in " + s.path("gone") + "\n");
  }
  ASSERT_EQ(chdir(cwd), 0);
  std::free(cwd);
}

}  // namespace
}  // namespace qm4::test
