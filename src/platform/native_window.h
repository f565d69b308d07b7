// Native windows on the host's display: one thread per window that opens its
// own display connection, shows a fixed-size window with a title, paints it
// from a 32-bit pixel buffer (0xRRGGBB in the low 24 bits, rows from the
// top), reports keys and the close box, and closes on request. Nothing here
// knows the interpreter; the window logic listens through the interface below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qm4::platform {

// The keys a window reports. Character keys come as `Character` with the
// character that the keyboard layout and Shift give.
enum class WindowKey : uint8_t {
  Character,
  Backspace,
  Tab,
  Enter,
  Escape,
  PageUp,
  PageDown,
  End,
  Home,
  Left,
  Right,
  Up,
  Down,
  Insert,
  Delete,
  F9,
  F12,
};

// Called on the window's thread.
class NativeWindowListener {
 public:
  virtual ~NativeWindowListener() = default;
  // The window is on the screen (true), or could not be made (false); the
  // thread ends after a false.
  virtual void nativeReady(bool shown) = 0;
  // A key press, repeats included. `character` is 0 for the named keys.
  virtual void nativeKey(WindowKey key, int character) = 0;
  // F12 was pressed: the picture that the window shows, to keep.
  virtual void nativeSnapshot(const uint32_t* pixels, int width, int height) = 0;
  // F9 was pressed: the picture that the window shows, to start or end a
  // recording with. Returns the title the window shows from now on.
  virtual std::string nativeRecordKey(const uint32_t* pixels, int width, int height) = 0;
  // The pointer moved, entered or left the window, or a button went down or
  // up: x and y in the window's own pixels (the scale undone), both -1 while
  // the pointer is outside; `buttons` holds the buttons down now as bits,
  // 1 left, 2 middle, 4 right.
  virtual void nativePointer(int x, int y, int buttons) { (void)x, (void)y, (void)buttons; }
  // A button was pressed or the wheel turned, at x, y in the window's own
  // pixels: `kind` 1 left, 2 middle, 3 right, 4 wheel up (away from the
  // user), 5 wheel down.
  virtual void nativeClick(int kind, int x, int y) { (void)kind, (void)x, (void)y; }
  // The window is gone (close box or requestClose); the last call.
  virtual void nativeClosed() = 0;
};

struct NativeWindowSpec {
  std::string title;
  int width = 0;
  int height = 0;
  // The buffer the window shows. Only a refresh (present) reads it, on the
  // caller's thread; repaints in between show the picture of the last one.
  std::shared_ptr<const uint32_t> pixels;
  // Screen pixels per buffer pixel across and down, 1 to kMaxScale; 0
  // picks the largest that keeps the window within half the screen's width
  // and height. Only the painting scales: the buffer, the pictures of F12
  // and F9 and everything the listener hears stay at width x height.
  int scale = 1;
  // Where the window goes on the screen (its client area's top left), when
  // `placed`; else the system picks.
  bool placed = false;
  int x = 0, y = 0;
};

inline constexpr int kMaxScale = 8;
// A scaled window is kept to these sizes, so its image stays small enough
// to allocate and within what the display allows.
inline constexpr int64_t kMaxScaledSide = 16384;
inline constexpr int64_t kMaxScaledPixels = int64_t{1} << 24;

// The scale a window of width x height gets on a screen of the given size
// for a `scale` as in NativeWindowSpec.
int chooseScale(int scale, int width, int height, int screenWidth, int screenHeight);

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  // Takes the whole buffer as the window's picture, paints it and returns
  // once the paint has reached the display. Returns false when the window
  // is not (or no longer) shown.
  virtual bool present() = 0;
  // Asks the window to close without waiting; nativeClosed follows.
  virtual void requestClose() = 0;
  // Shows another title, without waiting.
  virtual void setTitle(const std::string& title) = 0;
  // Where the client area's top left was last seen on the screen; false
  // while the window has not been shown.
  virtual bool place(int* x, int* y) = 0;
};

// True when a display is named (DISPLAY is set and not empty).
bool displayNamed();

// Starts the window thread. The window appears some time later and tells the
// listener. The returned handle may be dropped at any time; the thread then
// goes on until the window is closed.
std::unique_ptr<NativeWindow> startNativeWindow(const NativeWindowSpec& spec,
                                                std::shared_ptr<NativeWindowListener> listener);

}  // namespace qm4::platform
