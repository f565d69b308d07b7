// The graphics window: window records and their threads, the key queue,
// drawing primitives, text in the 8 x 16 font, patterns and BMP pictures,
// and the pattern generator of the pcg statements.
//
// The built-ins are the functions of runtime/qm4rt.h (qm4i_aOpenWin and
// the rest) under the C face's qm4_ ones; a window handle is the record
// below.
//
// A window value held by a program is the arena offset of a small record
// (a tag word and an index); everything else of the window lives here, out
// of the program's reach, and a value that is not such a record is refused.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/native_window.h"
#include "runtime/runtime.h"

namespace qm4::window {

// Refreshes the current window, if there is one, and waits for the paint.
void flushCurrent(Runtime& rt);

// Where a window was on the screen (its client area's top left).
struct Place {
  bool known = false;
  int x = 0, y = 0;
};
// Closes every window of the context at once, without the pause a program's
// close has, writes the last snapshot and the recordings and releases the
// buffers: the end of one run of a watched program. Returns where the
// current window was.
Place closeAll(Runtime& rt);
// Windows opened from now on appear at `place`, when it is known.
void placeWindows(Runtime& rt, Place place);

// ---------------------------------------------------------------------------
// Capacities, timing and conventions.

inline constexpr int kWindowSlots = 16;
inline constexpr int kKeyQueueEntries = 1024;  // holds at most 1023 codes
inline constexpr int kClickQueueEntries = 256;  // clicks kept; when full the oldest goes
inline constexpr size_t kTitleChars = 255;
inline constexpr int kCellPixels = 16;
// The largest window: X11 limits a side to 32767, and the buffer is kept
// to 64 MiB.
inline constexpr int64_t kMaxWindowSide = 16384;
inline constexpr int64_t kMaxWindowPixels = int64_t{1} << 24;

inline constexpr int kOpenPauseMs = 128;       // after an open, for the window to appear
inline constexpr int kClosePollMs = 128;       // AWin_close looks at the state this often
inline constexpr int kClosePollLimit = 40;     // then gives up on a window that never closes
inline constexpr int kClosePauseSlices = 10;   // and then pauses 10 x 100 ms
inline constexpr int kClosePauseSliceMs = 100;
inline constexpr int kShownPollMs = 10;        // AWin_isShown waits for the window thread's answer
inline constexpr int kShownPollLimit = 500;    // for at most 5 s, then counts the window as not shown
inline constexpr int kSleepSliceMs = 64;       // aSleep sleeps in pieces of this
inline constexpr int kWaitSliceMs = 256;       // aWait refreshes this often

inline constexpr int kTextChars = 1023;            // longest text aGrPrintf draws
inline constexpr int64_t kPictureBytes = 16777216;  // most bytes PICTURE reads
inline constexpr int kBmpHeaderBytes = 54;
inline constexpr int kPatternCount = 10;
inline constexpr int kFontFirst = 32;
inline constexpr int kFontGlyphs = 96;  // codes 32 to 127

// Bits of a window's flags.
inline constexpr uint8_t kFlagDirectColour = 1;   // colours are 0xRRGGBB
inline constexpr uint8_t kFlagPixelGeometry = 2;  // coordinates are pixels
inline constexpr uint8_t kFlagNoRecord = 4;       // patterns are not recorded
inline constexpr uint8_t kPixelWindowFlags = 7;
inline constexpr uint8_t kCellWindowFlags = 0;

// Key codes that are not characters.
inline constexpr uint32_t kKeyPageUp = 0x1020, kKeyPageDown = 0x1021, kKeyEnd = 0x1022,
                          kKeyHome = 0x1023, kKeyLeft = 0x1024, kKeyRight = 0x1025,
                          kKeyUp = 0x1026, kKeyDown = 0x1027, kKeyInsert = 0x1028,
                          kKeyDelete = 0x1029;

// The constant tables (and kColour16 of the runtime).
extern const uint16_t kPattern16[kPatternCount][16];  // rows, leftmost pixel in bit 15
extern const uint8_t kFont8x16[kFontGlyphs][16];     // rows, leftmost pixel in bit 7

// The code a key puts in the queue, or 0 for a key that puts none (F12).
uint32_t keyCode(platform::WindowKey key, int character);

// ---------------------------------------------------------------------------
// The key queue: a ring with one producer (the window thread) and one
// consumer (aInkey). An entry is stored before the write index moves past it
// and read before the read index moves past it.
class KeyQueue {
 public:
  // Drops the code when the queue is full.
  void push(uint32_t code);
  // The next code, or 0 when there is none; `take` removes it.
  uint32_t next(bool take);

 private:
  std::array<uint32_t, kKeyQueueEntries> keys_{};
  std::atomic<int32_t> write_{0};
  std::atomic<int32_t> read_{0};
};

// ---------------------------------------------------------------------------
// The mouse over a window: where the pointer is and which buttons are down
// (one snapshot, so x, y and the buttons always belong together), and the
// queue of clicks and wheel turns, so a click shorter than a frame is never
// lost. The window thread writes, the program's thread reads; both take the
// lock, which is held for a few words at a time.

// Click kinds: the button pressed, or the wheel turned up (away from the
// user) or down.
inline constexpr int32_t kClickLeft = 1, kClickMiddle = 2, kClickRight = 3, kClickWheelUp = 4,
                         kClickWheelDown = 5;
// Bits of the buttons held down.
inline constexpr int32_t kButtonLeft = 1, kButtonMiddle = 2, kButtonRight = 4;
inline constexpr int32_t kButtonBits = kButtonLeft | kButtonMiddle | kButtonRight;

struct Pointer {
  int32_t x = -1, y = -1;  // both -1 while the pointer is outside
  int32_t buttons = 0;
};

class Mouse {
 public:
  // The window thread: the pointer at x, y of a width x height window (a
  // position outside it counts as outside), with these buttons down.
  void point(int32_t x, int32_t y, int32_t buttons, int32_t width, int32_t height);
  // The window thread: a click of `kind` at x, y; an unknown kind is dropped.
  void click(int32_t kind, int32_t x, int32_t y, int32_t width, int32_t height);
  // The window is gone: the pointer is outside and nothing is held. The
  // clicks already queued stay.
  void leave();

  Pointer pointer();
  // aMouseClick: mode 1 takes the next click and answers its kind, 0 only
  // looks (0 when none is queued); 2 and 3 the x and y of the click taken
  // last (-1 before any); any other mode 0.
  int32_t next(int32_t mode);

 private:
  struct Click {
    int32_t kind, x, y;
  };
  std::mutex mutex_;
  Pointer pointer_;
  std::array<Click, kClickQueueEntries> clicks_{};
  int32_t first_ = 0;  // the oldest click
  int32_t count_ = 0;
  int32_t takenX_ = -1, takenY_ = -1;
};

// ---------------------------------------------------------------------------
// Animated GIF recordings: one frame per refresh, its delay the time until
// the next different picture in hundredths of a second. Identical pictures
// in a row are one frame, and a picture shown for less than two hundredths
// gives its time to the next. A frame keeps its colours exactly when its
// changed rectangle has at most 256; otherwise each channel is rounded to
// the nearest of six levels (0, 51, ..., 255), with no dithering, so the
// file is the same on every machine. A recording stops at 30 seconds or
// 64 MB of GIF data.

inline constexpr int64_t kGifMaxMs = 30000;
inline constexpr size_t kGifMaxBytes = size_t{64} << 20;
inline constexpr int64_t kGifMinDelayCs = 2;
inline constexpr size_t kGifExactColours = 256;
inline constexpr const char* kGifLimitTime = "30 seconds";
inline constexpr const char* kGifLimitSize = "64 MB";

class GifRecording {
 public:
  GifRecording(int32_t width, int32_t height, size_t maxBytes = kGifMaxBytes);
  ~GifRecording();
  GifRecording(const GifRecording&) = delete;
  GifRecording& operator=(const GifRecording&) = delete;

  // The picture shown from `ms` (any millisecond clock) on. False once the
  // recording has stopped: `limit()` says why when a limit ended it.
  bool add(const uint32_t* pixels, int64_t ms);
  // Ends the recording at `ms`; the whole file, or nothing when no frame
  // was taken or the encoder failed.
  std::vector<uint8_t> finish(int64_t ms);
  bool stopped() const { return stopped_; }
  const char* limit() const { return limit_; }
  int framesWritten() const { return framesWritten_; }

 private:
  struct Frame {
    std::vector<uint32_t> pixels;
    int64_t start = 0;  // hundredths of a second since the first picture
    bool has = false;
  };
  struct Encoder;
  int64_t centiseconds(int64_t ms) const;
  bool same(const std::vector<uint32_t>& a, const uint32_t* b) const;
  bool write(const Frame& frame, int64_t delayCs);
  void stop(int64_t ms, const char* limit);

  int32_t width_, height_;
  size_t maxBytes_;
  int64_t originMs_ = 0;
  Frame held_;  // complete, written once the open frame is known to last
  Frame open_;  // the picture on the screen now
  bool stopped_ = false;
  bool failed_ = false;
  const char* limit_ = nullptr;
  int framesWritten_ = 0;
  std::unique_ptr<Encoder> e_;
};

struct Cell {
  int32_t pattern = 0;
  int32_t foreground = 0;
  int32_t background = 0;
};

enum class Presence : uint8_t {
  Pending,   // the window thread has not shown the window yet
  Shown,     // a native window shows the buffer
  Headless,  // no native window: no display, or it could not be made
};

}  // namespace qm4::window

// One window, the handle of the C face. Kept for the whole process, like the
// record that refers to it.
struct qm4_window {
  using Cell = qm4::window::Cell;
  using KeyQueue = qm4::window::KeyQueue;
  using Presence = qm4::window::Presence;
  int32_t record = 0;  // the arena record that programs hold
  int32_t index = 0;   // position among all windows ever opened
  int32_t slot = 0;    // slot of the window table
  std::string title;
  int32_t width = 0;
  int32_t height = 0;
  std::shared_ptr<uint32_t> buffer;  // released by AWin_release
  uint32_t* pixels = nullptr;        // buffer.get(), or null once released
  KeyQueue keys;
  qm4::window::Mouse mouse;
  std::atomic<uint8_t> state{0};  // 0 open, 2 closed
  uint8_t mode = 0;
  uint8_t flags = qm4::window::kPixelWindowFlags;
  int32_t gridColumns = 0;
  int32_t gridRows = 0;
  std::vector<Cell> cells;
  std::array<int32_t, qm4::kPaletteColours> palette{};
  std::atomic<Presence> presence{Presence::Headless};
  std::unique_ptr<qm4::platform::NativeWindow> native;
  std::string snapshotFolder;  // where F12 and F9 write their files

  // The recordings: of the whole run (QM4_GIF) and the one F9 starts and
  // stops. F9 comes on the window thread, refreshes on the interpreter's.
  std::mutex recordMutex;
  std::unique_ptr<qm4::window::GifRecording> runRecording;
  std::unique_ptr<qm4::window::GifRecording> keyRecording;
  std::string runRecordingPath;
  std::function<int64_t()> clock;  // milliseconds, for the frames' delays
};

namespace qm4::window {

using Window = ::qm4_window;

// Settings of the subsystem for tests; the defaults are those of the program.
struct Options {
  bool headless = false;                        // never try a display
  std::function<void(int32_t ms)> sleep;        // replaces the real sleep
  std::function<void(const Window&)> refreshed;  // told of every refresh
  std::function<int64_t()> clock;                // replaces the millisecond clock
};
void configure(Runtime& rt, Options options);

// The window a value refers to, or nullptr when it refers to none.
Window* find(Runtime& rt, int32_t ref);
// AWin_keyPush: what the window thread does with a key code.
void keyPush(Window& w, uint32_t code);
// F12 on the window: the picture on the screen goes to the next numbered
// file (and nothing to the key queue); one line on standard error names the
// file, or the folder it could not be written in. Returns the name, or "".
std::string snapshotKey(const Window& w, const uint32_t* shown, int shownWidth, int shownHeight);
// F9 on the window: starts a recording with the picture on the screen, or
// ends the one that runs and writes it beside the F12 pictures, with a line
// as F12's. Returns the title the window shows from then on.
std::string recordKey(Window& w, const uint32_t* shown, int shownWidth, int shownHeight);

// Drawing on a window in pixels and final colours, for the built-ins above.
void setPixRaw(Window& w, int64_t x, int64_t y, int32_t colour);
void setPixConv(Window& w, int flags, int64_t x, int64_t y, int32_t colour);
void fillOvalPixels(Window& w, int64_t width, int64_t height, int64_t x, int64_t y,
                    int32_t colour);
void drawPattern(Window& w, int flags, int64_t x, int64_t y, int32_t pattern,
                 int32_t foreground, int32_t background);

// BMP pictures: aBmpCheck (0, -1 not a BMP, -2 unsupported; fills the size
// on 0) and aBmpDraw (the check's result, or 0 after drawing).
int bmpCheck(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height);
int bmpDraw(const uint8_t* bytes, size_t size, Window& w, int32_t x, int32_t y);

// Writes a width x height buffer as an RGB PNG, through a temporary file
// beside `path` that is renamed into place. False when it cannot.
bool writePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height);
// Writes qm4-NNNN.png with the next free number in `folder`; returns its name.
std::string writeNumberedPng(const std::string& folder, const uint32_t* pixels, int32_t width,
                             int32_t height);
// Pictures and recordings share one numbering: creates qm4-NNNN.EXTENSION
// in `folder` with the first number that no qm4-NNNN.png or .gif there has,
// and returns it open for writing (nullptr when none is free).
FILE* createNumbered(const std::string& folder, const char* extension, std::string* path);
// Writes `bytes` to `path` through a temporary file beside it that is then
// renamed into place, or to a new numbered file when `path` is empty and
// `folder` is given. Returns the name written, empty when it could not.
std::string writeGif(const std::string& path, const std::string& folder,
                     const std::vector<uint8_t>& bytes);

}  // namespace qm4::window
