// Top-level windows of the host's desktop, other programs' and our own: list
// them, read a title, move or resize one. A connection lasts for one piece of
// work (one statement) and keeps nothing between connections. Nothing here
// knows the interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace qm4::platform {

// A window of the desktop; 0 is no window.
using DesktopWindow = uint64_t;

class DesktopConnection {
 public:
  virtual ~DesktopConnection() = default;
  // Calls `visit` with each top-level window in the host's order, until
  // `visit` returns false or the windows run out.
  virtual void enumerateWindows(const std::function<bool(DesktopWindow)>& visit) = 0;
  // Copies at most `capacity` - 1 bytes of the window's title into `buffer`
  // and a terminating zero (`capacity` is at least 1). A window without a
  // title, or one that is gone, gives the empty text.
  virtual void readTitle(DesktopWindow window, char* buffer, size_t capacity) = 0;
  // Puts the outer top-left corner of the window at (x, y) on the screen;
  // its size, stacking place and the active window stay as they are.
  virtual void moveWindow(DesktopWindow window, int32_t x, int32_t y) = 0;
  // Gives the window the outer size width x height (at least 1 x 1); its
  // position, stacking place and the active window stay as they are.
  virtual void resizeWindow(DesktopWindow window, int32_t width, int32_t height) = 0;
};

// A fresh connection to the desktop, or nullptr when there is none (no
// display named, or it cannot be reached). Everything asked of the
// connection has reached the host when it is destroyed.
std::unique_ptr<DesktopConnection> connectDesktop();

}  // namespace qm4::platform
