// Desktop windows: the lookup by a part of the title over a made-up list of
// windows, what WINPOS and WINSIZ ask of the connection, and the statements
// without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "test_support.h"

namespace qm4::test {
namespace {

using platform::DesktopWindow;

// Windows 1 .. n with the given titles, in that order. It copies titles as
// the host does (cut to the capacity) and writes down what it is asked.
struct FakeDesktop final : platform::DesktopConnection {
  std::vector<std::string> titles;
  size_t offered = 0;  // windows handed to the visitor
  std::vector<std::string> requests;
  bool fillsAll = false;  // a host that fills the whole buffer and ends it with no zero

  explicit FakeDesktop(std::vector<std::string> t) : titles(std::move(t)) {}
  void enumerateWindows(const std::function<bool(DesktopWindow)>& visit) override {
    for (size_t i = 0; i < titles.size(); ++i) {
      ++offered;
      if (!visit(DesktopWindow(i + 1))) return;
    }
  }
  void readTitle(DesktopWindow window, char* buffer, size_t capacity) override {
    const std::string& t = titles.at(window - 1);
    size_t n = std::min(t.size(), fillsAll ? capacity : capacity - 1);
    std::memcpy(buffer, t.data(), n);
    if (!fillsAll) buffer[n] = 0;
  }
  void moveWindow(DesktopWindow window, int32_t x, int32_t y) override {
    requests.push_back("move " + std::to_string(window) + " " + std::to_string(x) + " " +
                       std::to_string(y));
  }
  void resizeWindow(DesktopWindow window, int32_t width, int32_t height) override {
    requests.push_back("resize " + std::to_string(window) + " " + std::to_string(width) + " " +
                       std::to_string(height));
  }
};

std::vector<std::string> manyWindows(size_t count, size_t targetAt) {
  std::vector<std::string> titles(count, "xterm");
  titles.at(targetAt - 1) = "target";
  return titles;
}

TEST(Desktop, FindsTheFirstWindowWhoseTitleContainsTheText) {
  struct Case {
    const char* what;
    std::vector<std::string> titles;
    std::string text;
    DesktopWindow found;
  };
  const std::string longTitle = std::string(9998, 'x') + "Z";
  const Case cases[] = {
      {"empty text", {"first", "second"}, "", 1},
      {"empty text, untitled window", {"", "second"}, "", 1},
      {"no windows", {}, "", 0},
      {"part of a title", {"editor", "user@host: ~ - Terminal"}, "Terminal", 2},
      {"case matters", {"terminal", "TERMINAL", "Terminal"}, "Terminal", 3},
      {"capitals do not match lower case", {"graphics"}, "GRAPHICS", 0},
      {"first match wins", {"qm4 graphics", "graphics"}, "graphics", 1},
      {"nothing matches", {"a", "b"}, "c", 0},
      {"bytes, not characters", {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\x9c"}, "\xc3\x9c", 2},
      {"text longer than the title", {"ab"}, "abc", 0},
      {"title cut after 9,998 bytes", {longTitle, "Z"}, "Z", 2},
      {"9,998 bytes are compared", {longTitle}, std::string(9998, 'x'), 1},
      {"10,000th window is seen", manyWindows(10001, 10000), "target", 10000},
      {"10,001st window is never seen", manyWindows(10001, 10001), "target", 0},
  };
  for (const Case& k : cases) {
    FakeDesktop desktop(k.titles);
    EXPECT_EQ(desktop::findWindow(desktop, k.text.c_str()), k.found) << k.what;
    EXPECT_LE(desktop.offered, size_t(desktop::kMaxWindows)) << k.what;
  }
  // A host that leaves no zero in the buffer is still cut after 9,998 bytes.
  FakeDesktop careless({std::string(10000, 'x')});
  careless.fillsAll = true;
  EXPECT_EQ(desktop::findWindow(careless, std::string(9998, 'x').c_str()), 1u);
  EXPECT_EQ(desktop::findWindow(careless, std::string(9999, 'x').c_str()), 0u);
}

TEST(Desktop, PlacesOnlyTheWindowFound) {
  struct Case {
    const char* text;
    desktop::Placement placement;
    int32_t x, y;
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {"graphics", desktop::Placement::Move, 100, 50, {"move 2 100 50"}},
      {"graphics", desktop::Placement::Resize, 0, -5, {"resize 2 0 -5"}},
      {"", desktop::Placement::Move, -2147483647 - 1, 2147483647, {"move 1 -2147483648 2147483647"}},
      {"no such window", desktop::Placement::Move, 1, 2, {}},
      {"no such window", desktop::Placement::Resize, 1, 2, {}},
  };
  for (const Case& k : cases) {
    FakeDesktop desktop({"Terminal", "graphics"});
    desktop::placeWindow(&desktop, k.text, k.placement, k.x, k.y);
    EXPECT_EQ(desktop.requests, k.requests) << k.text;
  }
  desktop::placeWindow(nullptr, "", desktop::Placement::Move, 1, 2);
}

// No display, or a title that is no text: nothing is printed and the run
// goes on.
TEST(Desktop, StatementsPrintNothing) {
  unsetenv("DISPLAY");
  expectRuns({
      {"WINPOS \"graphics\", 10, 20; WINSIZ \"\", 30, 40; print 7;", "7\n"},
      {"WINPOS 0, 1, 2; WINSIZ 5, 1, 2; WINPOS -1, 0, 0; WINSIZ 2147483647, 0, 0; print 7;", "7\n"},
  });
}

}  // namespace
}  // namespace qm4::test
