// The window thread against the interpreter thread, on a real display:
// repaints the server asks for while the program draws, keys arriving while
// aInkey takes them, the pointer and clicks arriving while the program reads
// them, and the close box racing refreshes. Another connection
// to the display plays the user and the server's other clients. Run under
// with_xvfb.sh; every case skips when no display is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exec/exec.h"
#include "../unit/builtin_call.h"
#include "platform/native_window.h"
#include "platform/platform.h"
#include "platform/x11_errors.h"
#include "window/window.h"

// Last: Xlib's macros (None, Bool, Status) would clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace qm4::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Deadline for anything awaited from the other thread; the sanitizer build is slow.
constexpr auto kPatience = 20s;

// The user's side: a connection of its own that finds windows by title,
// reads what they show and sends them events.
class Desk {
 public:
  // The process's Xlib set-up comes before any connection, and keeps a
  // window that vanishes during a look from ending the process.
  Desk() : d_((platform::installX11Handlers(), XOpenDisplay(nullptr))) {}
  ~Desk() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  // The mapped top-level window titled `title`, or 0 after the deadline.
  ::Window find(const std::string& title) {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      ::Window root, parent, *children = nullptr;
      unsigned n = 0;
      ::Window found = 0;
      if (XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n)) {
        for (unsigned k = 0; k < n && !found; ++k) {
          char* name = nullptr;
          XWindowAttributes a;
          if (XFetchName(d_, children[k], &name) && name && title == name &&
              XGetWindowAttributes(d_, children[k], &a) && a.map_state == IsViewable) {
            found = children[k];
          }
          if (name) XFree(name);
        }
        if (children) XFree(children);
      }
      if (found) return found;
      std::this_thread::sleep_for(20ms);
    }
    return 0;
  }

  // The colour shown at (x, y) as 0xRRGGBB (the test screen is 24-bit TrueColor).
  uint32_t shown(::Window w, int x, int y) {
    XImage* image = XGetImage(d_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xdeadbeef;
    uint32_t pixel = uint32_t(XGetPixel(image, 0, 0)) & 0xffffff;
    XDestroyImage(image);
    return pixel;
  }
  // Draws over the window as another client may, without the owner knowing.
  void scribble(::Window w, uint32_t colour) {
    GC gc = XCreateGC(d_, w, 0, nullptr);
    XSetForeground(d_, gc, colour);
    XFillRectangle(d_, w, gc, 0, 0, 4096, 4096);
    XFreeGC(d_, gc);
    XSync(d_, False);
  }
  // Makes the server ask the window to repaint all of it.
  void expose(::Window w) {
    XClearArea(d_, w, 0, 0, 0, 0, True);
    XFlush(d_);
  }
  void key(::Window w, KeySym sym) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = d_;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d_);
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(d_, sym);
    XSendEvent(d_, w, False, KeyPressMask, &e);
    XFlush(d_);
  }
  // The pointer at x, y with `buttons` (1 left, 2 middle, 4 right) held.
  void motion(::Window w, int x, int y, int buttons) {
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.display = d_;
    e.xmotion.window = w;
    e.xmotion.root = DefaultRootWindow(d_);
    e.xmotion.same_screen = True;
    e.xmotion.x = x;
    e.xmotion.y = y;
    e.xmotion.state = state(buttons);
    XSendEvent(d_, w, False, PointerMotionMask, &e);
  }
  // X button `button` pressed at x, y with `buttons` held before.
  void press(::Window w, unsigned button, int x, int y, int buttons) {
    XEvent e{};
    e.xbutton.type = ButtonPress;
    e.xbutton.display = d_;
    e.xbutton.window = w;
    e.xbutton.root = DefaultRootWindow(d_);
    e.xbutton.same_screen = True;
    e.xbutton.button = button;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.state = state(buttons);
    XSendEvent(d_, w, False, ButtonPressMask, &e);
  }
  void flush() { XFlush(d_); }
  void closeBox(::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &e);
    XFlush(d_);
  }

 private:
  static unsigned state(int buttons) {
    return (buttons & 1 ? Button1Mask : 0) | (buttons & 2 ? Button2Mask : 0) |
           (buttons & 4 ? Button3Mask : 0);
  }
  Display* d_;
};

// A context whose windows reach the display, with the open and close pauses
// cut short so that many windows fit in a test.
struct Program {
  // The runtime, a program to hold the instruction and the machine over them.
  struct State {
    Runtime rt;
    exec::Program program;
    exec::Machine machine{rt, program};
  };
  std::unique_ptr<State> c = std::make_unique<State>();
  Program() {
    window::Options o;
    o.sleep = [](int32_t ms) { platform::sleepMilliseconds(std::min<int32_t>(ms, 10)); };
    window::configure(c->rt, o);
  }
  // Calls a built-in as its instruction would, by its opcode.
  int32_t call(int32_t opcode, std::vector<int32_t> args) {
    args.resize(12, 0);
    int32_t result = 0;
    EXPECT_TRUE(callBuiltin(c->machine, opcode, args.data(), &result));
    return result;
  }
  // Opens a pixel window and waits until its thread shows it.
  int32_t open(int32_t width, int32_t height, const std::string& title) {
    int32_t text = int32_t(c->rt.arena.allocateString(title));
    int32_t ref = call(exec::OpOpenWin, {width, height, text});
    window::Window* w = window::find(c->rt, ref);
    auto deadline = Clock::now() + kPatience;
    while (w && w->presence.load() == window::Presence::Pending && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(w && w->presence.load() == window::Presence::Shown) << "no window on the display";
    return ref;
  }
  void fill(int32_t w, int32_t colour) { call(exec::OpFillRect, {w, 4096, 4096, 0, 0, colour}); }
  void refresh() { window::flushCurrent(c->rt); }
  bool closed(int32_t w) { return call(exec::OpWinIsClose, {w}) == 1; }
};

class WindowThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::displayNamed()) GTEST_SKIP() << "no display (run under with_xvfb.sh)";
    ASSERT_TRUE(desk.ok()) << "the display cannot be reached";
  }
  Desk desk;
};

TEST_F(WindowThreads, RepaintsShowTheLastRefreshWhileTheProgramDraws) {
  Program p;
  int32_t w = p.open(64, 48, "qm4 threads expose");
  ::Window id = desk.find("qm4 threads expose");
  ASSERT_NE(id, 0u);

  // The server asks for repaints all the time while the program draws and refreshes.
  std::atomic<bool> drawing{true};
  std::thread exposer([&] {
    Desk other;
    while (drawing.load()) {
      other.expose(id);
      std::this_thread::sleep_for(1ms);
    }
  });
  for (int k = 0; k < 400; ++k) {
    p.fill(w, 0x010203 * (k % 64));
    if (k % 40 == 0) p.refresh();
  }
  drawing.store(false);
  exposer.join();

  // Shown: red, the last refresh. Drawn since: green. Another client then
  // paints blue over it, and the repaint that follows must bring back red.
  p.fill(w, 0xff0000);
  p.refresh();
  p.fill(w, 0x00ff00);
  desk.scribble(id, 0x0000ff);
  desk.expose(id);
  auto deadline = Clock::now() + kPatience;
  while (desk.shown(id, 10, 10) == 0x0000ff && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(desk.shown(id, 10, 10), 0xff0000u);
  p.refresh();
  EXPECT_EQ(desk.shown(id, 10, 10), 0x00ff00u);
}

TEST_F(WindowThreads, KeysArriveInOrderWhileInkeyTakesThem) {
  Program p;
  int32_t w = p.open(32, 32, "qm4 threads keys");
  ::Window id = desk.find("qm4 threads keys");
  ASSERT_NE(id, 0u);

  constexpr int kKeys = 600;  // fewer than the queue holds, so none may be lost
  std::thread typist([&] {
    Desk other;
    for (int k = 0; k < kKeys; ++k) other.key(id, XK_a + k % 26);
  });
  std::vector<int32_t> taken;
  auto deadline = Clock::now() + kPatience;
  while (int(taken.size()) < kKeys && Clock::now() < deadline) {
    // A peek shows the code that the next take returns.
    int32_t peeked = p.call(exec::OpInkey, {w, 0});
    int32_t code = p.call(exec::OpInkey, {w, 1});
    if (peeked != 0) {
      EXPECT_EQ(code, peeked);
    }
    if (code != 0) taken.push_back(code);
  }
  typist.join();
  ASSERT_EQ(int(taken.size()), kKeys);
  for (int k = 0; k < kKeys; ++k) ASSERT_EQ(taken[k], 'a' + k % 26) << "key " << k;
  EXPECT_EQ(p.call(exec::OpInkey, {w, 1}), 0);
}

TEST_F(WindowThreads, ThePointerAndClicksArriveWhileTheProgramReadsThem) {
  Program p;
  int32_t w = p.open(48, 48, "qm4 threads mouse");
  ::Window id = desk.find("qm4 threads mouse");
  ASSERT_NE(id, 0u);
  window::Window& win = *window::find(p.c->rt, w);

  // The pointer goes to (a, a) holding the buttons a % 8, so x, y and the
  // buttons of one snapshot must belong together; every tenth step a button
  // among those held (or the wheel, when none is) is pressed there.
  constexpr int kSteps = 2000, kEvery = 10, kClicks = kSteps / kEvery;  // fewer than the queue holds
  auto at = [](int k) { return k % 40; };
  auto kindAt = [&](int k) {
    int held = at(k) % 8;
    return held & 1 ? 1 : held & 2 ? 2 : held & 4 ? 3 : 4 + k / kEvery % 2;
  };
  std::thread user([&] {
    Desk other;
    for (int k = 0; k < kSteps; ++k) {
      other.motion(id, at(k), at(k), at(k) % 8);
      if (k % kEvery == 0) other.press(id, unsigned(kindAt(k)), at(k), at(k), at(k) % 8);
      if (k % 50 == 0) other.flush();
    }
    other.motion(id, 40, 40, 0);  // the end: 40 % 8 holds none
    other.flush();
  });
  struct Click {
    int32_t kind, x, y;
    bool operator==(const Click&) const = default;
  };
  std::vector<Click> taken;
  int inconsistent = 0;
  auto deadline = Clock::now() + kPatience;
  for (;;) {
    window::Pointer now = win.mouse.pointer();
    if (now.x != now.y || (now.x >= 0 && now.buttons != now.x % 8)) ++inconsistent;
    p.call(exec::OpMouseX, {w});
    p.call(exec::OpMouseY, {w});
    p.call(exec::OpMouseBtn, {w});
    int32_t peeked = p.call(exec::OpMouseClick, {w, 0});
    int32_t kind = p.call(exec::OpMouseClick, {w, 1});
    if (peeked != 0) {
      EXPECT_EQ(kind, peeked);
    }
    if (kind != 0) {
      taken.push_back({kind, p.call(exec::OpMouseClick, {w, 2}), p.call(exec::OpMouseClick, {w, 3})});
    }
    if ((int(taken.size()) == kClicks && now.x == 40) || Clock::now() > deadline) break;
  }
  user.join();
  EXPECT_EQ(inconsistent, 0);
  ASSERT_EQ(int(taken.size()), kClicks);
  for (int n = 0; n < kClicks; ++n) {
    int k = n * kEvery;
    ASSERT_EQ(taken[size_t(n)], (Click{kindAt(k), at(k), at(k)})) << "click " << n;
  }
  EXPECT_EQ(p.call(exec::OpMouseClick, {w, 1}), 0);
  EXPECT_EQ(p.call(exec::OpMouseBtn, {w}), 0);
}

TEST_F(WindowThreads, TheCloseBoxRacesRefreshesAndCloses) {
  Program p;
  for (int round = 0; round < 6; ++round) {
    std::string title = "qm4 threads close " + std::to_string(round);
    int32_t w = p.open(40, 30, title);
    ::Window id = desk.find(title);
    ASSERT_NE(id, 0u);
    // The user closes the window while the program refreshes it as fast as it can.
    std::thread user([&] {
      Desk other;
      std::this_thread::sleep_for(std::chrono::milliseconds(round * 7));
      other.expose(id);
      other.closeBox(id);
    });
    auto deadline = Clock::now() + kPatience;
    while (!p.closed(w) && Clock::now() < deadline) {
      p.fill(w, 0x102030 * round);
      p.refresh();
    }
    user.join();
    EXPECT_TRUE(p.closed(w)) << "round " << round;
    // Drawing and refreshing a closed window are harmless.
    p.fill(w, 0xffffff);
    p.refresh();
  }
  // And the program's own close while the window repaints.
  int32_t w = p.open(40, 30, "qm4 threads own close");
  ::Window id = desk.find("qm4 threads own close");
  ASSERT_NE(id, 0u);
  std::atomic<bool> closing{true};
  std::thread exposer([&] {
    Desk other;
    while (closing.load()) {
      other.expose(id);
      std::this_thread::sleep_for(1ms);
    }
  });
  p.call(exec::OpWinClose, {w});
  closing.store(false);
  exposer.join();
  EXPECT_TRUE(p.closed(w));
}

}  // namespace
}  // namespace qm4::test
