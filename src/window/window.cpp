// Window records, the window table, opening, closing and releasing, the
// refresh (with the picture snapshot and the recordings), aWait, aInkey and
// the key queue.
#include "window/window.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace qm4::window {

namespace {

// The tag of the arena record a program's window value points at.
constexpr uint32_t kRecordTag = 0x4e495741;  // "AWIN"

constexpr const char* kSnapshotVariable = "QM4_SNAPSHOT";
constexpr const char* kGifVariable = "QM4_GIF";
constexpr const char* kScaleVariable = "QM4_SCALE";
constexpr const char* kRecordingTitle = " (recording GIF, F9 stops)";

struct WindowSystem final : Device {
  std::vector<std::shared_ptr<Window>> all;  // by Window::index
  std::mutex allMutex;                       // held while `all` grows
  std::array<int32_t, kWindowSlots> slots;   // window index per slot, -1 when free
  Options options;
  std::string snapshotPath;  // empty when no snapshots are wanted
  bool snapshotWarned = false;  // a snapshot that failed was reported
  std::string gifPath;       // empty when the windows' runs are not recorded
  int scale = 1;             // screen pixels per window pixel; 0 for "auto"
  Place place;               // where new windows go, when known
  WindowSystem() { slots.fill(-1); }
};

// QM4_SCALE: 1 to 8 or "auto"; anything else is reported and gives 1.
int scaleSetting(const char* text) {
  if (!text || !*text) return 1;
  if (std::strcmp(text, "auto") == 0) return 0;
  if (text[0] >= '1' && text[0] <= '0' + platform::kMaxScale && text[1] == 0) return text[0] - '0';
  std::fprintf(stderr, "%s=%s is not a scale from 1 to %d or auto; windows are not scaled\n",
               kScaleVariable, text, platform::kMaxScale);
  return 1;
}

void reportLimit(const char* limit, const std::string& what) {
  if (limit) std::fprintf(stderr, "GIF recording %s stopped at its limit of %s\n", what.c_str(), limit);
}

// The one line of a save on F12 or F9: the file written (and the limit that
// ended a recording), or the folder it could not be written in.
void reportSave(const char* key, const std::string& written, const char* what,
                const std::string& folder, const char* limit = nullptr) {
  if (written.empty()) {
    std::fprintf(stderr, "%s: cannot write %s in %s\n", key, what, folder.empty() ? "." : folder.c_str());
  } else if (limit) {
    std::fprintf(stderr, "%s: wrote %s, stopped at its limit of %s\n", key, written.c_str(), limit);
  } else {
    std::fprintf(stderr, "%s: wrote %s\n", key, written.c_str());
  }
}

// Ends the F9 recording and writes it beside the pictures.
void writeKeyRecording(Window& w, int64_t now) {
  std::string name = writeGif({}, w.snapshotFolder, w.keyRecording->finish(now));
  reportSave("F9", name, "a GIF recording", w.snapshotFolder, w.keyRecording->limit());
  w.keyRecording.reset();
}

// QM4_SNAPSHOT: a picture that cannot be written is reported once.
void writeSnapshot(WindowSystem& s, const Window& w) {
  if (!writePng(s.snapshotPath, w.pixels, w.width, w.height) && !s.snapshotWarned) {
    s.snapshotWarned = true;
    std::fprintf(stderr, "%s: cannot write %s\n", kSnapshotVariable, s.snapshotPath.c_str());
  }
}

// A refresh's picture for the window's recordings. An F9 recording that
// reaches its limit is written at once.
void recordFrame(Window& w) {
  std::lock_guard<std::mutex> lock(w.recordMutex);
  const int64_t now = w.clock();
  if (w.runRecording && !w.runRecording->stopped() && !w.runRecording->add(w.pixels, now)) {
    reportLimit(w.runRecording->limit(), w.runRecordingPath);
  }
  if (w.keyRecording && !w.keyRecording->add(w.pixels, now)) {
    writeKeyRecording(w, now);
    if (w.native) w.native->setTitle(w.title);
  }
}

// Ends the window's recordings and writes their files, with the window's
// recordMutex held.
void finishRecordingsHeld(Window& w) {
  const int64_t now = w.clock ? w.clock() : 0;
  if (w.runRecording) {
    std::vector<uint8_t> bytes = w.runRecording->finish(now);
    if (!bytes.empty() && writeGif(w.runRecordingPath, {}, bytes).empty()) {
      std::fprintf(stderr, "%s: cannot write %s\n", kGifVariable, w.runRecordingPath.c_str());
    }
    w.runRecording.reset();
  }
  if (w.keyRecording) writeKeyRecording(w, now);
}

// Ends the window's recordings and writes their files: when the window is
// released and when the process ends.
void finishRecordings(Window& w) {
  std::lock_guard<std::mutex> lock(w.recordMutex);
  finishRecordingsHeld(w);
}

// The process ends on a signal, on a thread of its own while the
// interpreter's may go on: every recording is written as it stands. A
// window whose recording is busy for longer than the wait is passed by.
void endRecordings(Runtime& c) {
  constexpr int kWaitMs = 100;
  auto* sys = static_cast<WindowSystem*>(c.windows.get());
  if (!sys || !platform::lockWithin(sys->allMutex, kWaitMs)) return;
  std::vector<std::shared_ptr<Window>> all = sys->all;
  sys->allMutex.unlock();
  for (auto& w : all) {
    if (!platform::lockWithin(w->recordMutex, kWaitMs)) continue;
    std::lock_guard<std::mutex> lock(w->recordMutex, std::adopt_lock);
    finishRecordingsHeld(*w);
  }
}

WindowSystem& windowSystem(Runtime& c) {
  if (!c.windows) {
    auto s = std::make_unique<WindowSystem>();
    if (const char* path = platform::environment(kSnapshotVariable); path && *path) {
      s->snapshotPath = path;
    }
    if (const char* path = platform::environment(kGifVariable); path && *path) s->gifPath = path;
    s->scale = scaleSetting(platform::environment(kScaleVariable));
    c.windows = std::move(s);
    c.refreshCurrentWindow = flushCurrent;
    c.endRecordings = endRecordings;
    // One last picture of the current window when the process ends, and
    // the recordings that are still going.
    c.exitHooks.push_back([](Runtime& cx) {
      auto* sys = static_cast<WindowSystem*>(cx.windows.get());
      if (!sys) return;
      for (auto& w : sys->all) finishRecordings(*w);
      if (sys->snapshotPath.empty()) return;
      Window* w = find(cx, cx.currentWindow);
      if (w && w->pixels) writeSnapshot(*sys, *w);
    });
  }
  return *static_cast<WindowSystem*>(c.windows.get());
}

// The program's sleeps, on the program's clock.
void sleepMs(Runtime& c, int32_t ms) {
  WindowSystem& s = windowSystem(c);
  if (s.options.sleep) s.options.sleep(ms);
  else platform::programSleep(ms, &c.stop);
}

// A wait for the window thread's answer takes real time on any clock.
void pollMs(Runtime& c, int32_t ms) {
  WindowSystem& s = windowSystem(c);
  if (s.options.sleep) s.options.sleep(ms);
  else platform::sleepMilliseconds(ms, &c.stop);
}

// aSleep: 0 yields once; longer times go in 64 ms pieces and the rest.
void sleepSliced(Runtime& c, int32_t ms) {
  if (ms <= 0) {
    sleepMs(c, 0);
    return;
  }
  while (ms >= kSleepSliceMs) {
    sleepMs(c, kSleepSliceMs);
    ms -= kSleepSliceMs;
  }
  if (ms > 0) sleepMs(c, ms);
}

bool hasHandle(const Window& w) { return w.presence.load() != Presence::Pending; }

// AWin_refresh: a closed or not yet shown window is skipped.
void refresh(Runtime& c, Window& w) {
  if (w.state.load() == 2 || !hasHandle(w) || !w.pixels) return;
  WindowSystem& s = windowSystem(c);
  if (!s.snapshotPath.empty()) writeSnapshot(s, w);
  recordFrame(w);
  if (w.presence.load() == Presence::Shown && w.native) w.native->present();
  if (s.options.refreshed) s.options.refreshed(w);
}

// AWin_flush: the given window when it has a handle, else every window that has one.
void flush(Runtime& c, Window* w) {
  WindowSystem& s = windowSystem(c);
  sleepMs(c, 0);
  if (w && hasHandle(*w)) {
    refresh(c, *w);
    return;
  }
  for (int32_t index : s.slots) {
    if (index >= 0 && hasHandle(*s.all[index])) refresh(c, *s.all[index]);
  }
}

// AWin_close: ask the native window to go and wait until it has; a window
// without one closes at once. Then the pause, in every case.
void close(Runtime& c, Window& w) {
  if (w.state.load() != 2) {
    if (w.presence.load() != Presence::Headless && w.native) {
      w.native->requestClose();
      for (int polls = 0; w.state.load() != 2 && w.presence.load() != Presence::Headless;
           ++polls) {
        // A window that never answers, or a Ctrl+C, ends the wait.
        if (polls >= kClosePollLimit || c.stop.load()) break;
        pollMs(c, kClosePollMs);
      }
    }
    w.state.store(2);
  }
  for (int i = 0; i < kClosePauseSlices; ++i) sleepMs(c, kClosePauseSliceMs);
}

// AWin_release: close, then give the pixels back. The record stays.
void release(Runtime& c, Window& w) {
  close(c, w);
  finishRecordings(w);
  w.pixels = nullptr;
  w.buffer.reset();
  w.native.reset();
}

void releaseCurrent(Runtime& c) {
  if (Window* current = find(c, c.currentWindow)) {
    if (current->pixels) release(c, *current);
  }
}

// The slot for a new window: the first free one, else the lowest slot of a
// released window; -1 when every slot holds a window still in use.
int32_t takeSlot(WindowSystem& s) {
  for (int32_t i = 0; i < kWindowSlots; ++i) {
    if (s.slots[i] < 0) return i;
  }
  for (int32_t i = 0; i < kWindowSlots; ++i) {
    if (!s.all[s.slots[i]]->pixels) return i;
  }
  return -1;
}

}  // namespace

std::string snapshotKey(const Window& w, const uint32_t* shown, int shownWidth, int shownHeight) {
  std::string name = writeNumberedPng(w.snapshotFolder, shown, shownWidth, shownHeight);
  reportSave("F12", name, "a picture", w.snapshotFolder);
  return name;
}

std::string recordKey(Window& w, const uint32_t* shown, int shownWidth, int shownHeight) {
  std::lock_guard<std::mutex> lock(w.recordMutex);
  const int64_t now = w.clock();
  if (w.keyRecording) {
    w.keyRecording->add(shown, now);
    writeKeyRecording(w, now);
    return w.title;
  }
  w.keyRecording = std::make_unique<GifRecording>(shownWidth, shownHeight);
  w.keyRecording->add(shown, now);
  return w.title + kRecordingTitle;
}

namespace {

// Hears the window thread on behalf of a window; the thread keeps it, and
// through it the window, alive for as long as it runs.
class WindowListener final : public platform::NativeWindowListener {
 public:
  explicit WindowListener(std::shared_ptr<Window> w) : w_(std::move(w)) {}
  void nativeReady(bool shown) override {
    w_->presence.store(shown ? Presence::Shown : Presence::Headless);
  }
  void nativeKey(platform::WindowKey key, int character) override {
    if (uint32_t code = keyCode(key, character)) keyPush(*w_, code);
  }
  void nativeSnapshot(const uint32_t* shown, int shownWidth, int shownHeight) override {
    snapshotKey(*w_, shown, shownWidth, shownHeight);
  }
  std::string nativeRecordKey(const uint32_t* shown, int shownWidth, int shownHeight) override {
    return recordKey(*w_, shown, shownWidth, shownHeight);
  }
  void nativePointer(int x, int y, int buttons) override {
    w_->mouse.point(x, y, buttons, w_->width, w_->height);
  }
  void nativeClick(int kind, int x, int y) override {
    w_->mouse.click(kind, x, y, w_->width, w_->height);
  }
  void nativeClosed() override {
    w_->mouse.leave();
    w_->state.store(2);
  }

 private:
  std::shared_ptr<Window> w_;
};

// A title as the C face gives it: null for the reference 0.
const char* titleText(const char* title) { return title ? title : "(null)"; }

bool sizeAllowed(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxWindowSide && height <= kMaxWindowSide &&
         width * height <= kMaxWindowPixels;
}

// AWin_open. The size has been checked. Returns nullptr after a message.
Window* open(Runtime& c, int32_t width, int32_t height, const char* title, const char* name) {
  WindowSystem& s = windowSystem(c);
  int32_t slot = takeSlot(s);
  if (slot < 0) {
    runError(c, "%s: all %d window slots are in use", name, kWindowSlots);
    return nullptr;
  }
  uint32_t ref = c.arena.allocateRecord(kRecordTag, int32_t(s.all.size()));
  size_t bytes = size_t(width) * size_t(height) * 4;
  AMem0* mem = c.runtime.mem ? c.runtime.mem : defaultMemory();
  auto* block = static_cast<uint32_t*>(memAlloc(mem, int32_t(bytes)));
  if (ref == 0 || !block) {
    if (block) memFree(mem, int32_t(bytes), block);
    runError(c, "%s: no memory for a window of %d x %d pixels", name, width, height);
    return nullptr;
  }
  std::memset(block, 0, bytes);

  auto w = std::make_shared<Window>();
  w->record = int32_t(ref);
  w->index = int32_t(s.all.size());
  w->slot = slot;
  w->title.assign(title, strnlen(title, kTitleChars));
  w->width = width;
  w->height = height;
  w->buffer = std::shared_ptr<uint32_t>(
      block, [mem, bytes](uint32_t* p) { memFree(mem, int32_t(bytes), p); });
  w->pixels = block;
  w->snapshotFolder = platform::currentDirectory();
  w->clock = s.options.clock ? s.options.clock : [] { return int64_t{clockMilliseconds()}; };
  if (!s.gifPath.empty()) {
    w->runRecording = std::make_unique<GifRecording>(width, height);
    w->runRecordingPath = s.gifPath;
  }
  {
    std::lock_guard<std::mutex> grow(s.allMutex);
    s.all.push_back(w);
  }
  s.slots[slot] = w->index;

  if (!s.options.headless && platform::displayNamed()) {
    w->presence.store(Presence::Pending);
    platform::NativeWindowSpec spec{w->title, width,         height,    w->buffer,
                                    s.scale,  s.place.known, s.place.x, s.place.y};
    w->native = platform::startNativeWindow(spec, std::make_shared<WindowListener>(w));
    if (!w->native) w->presence.store(Presence::Headless);
  }
  sleepSliced(c, kOpenPauseMs);
  return w.get();
}

bool openPixelWindow(Runtime& c, int32_t width, int32_t height, const char* title,
                     const char* name, int32_t* result) {
  if (!sizeAllowed(width, height)) {
    return runError(c, "%s: a window of %d x %d pixels cannot be made", name, width, height);
  }
  releaseCurrent(c);
  Window* w = open(c, width, height, title, name);
  if (!w) return false;
  c.currentWindow = w->record;
  if (result) *result = w->record;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

void KeyQueue::push(uint32_t code) {
  int32_t write = write_.load(std::memory_order_relaxed);
  int32_t next = (write + 1) % kKeyQueueEntries;
  if (next == read_.load(std::memory_order_acquire)) return;
  keys_[write] = code;
  write_.store(next, std::memory_order_release);
}

uint32_t KeyQueue::next(bool take) {
  int32_t read = read_.load(std::memory_order_relaxed);
  if (read == write_.load(std::memory_order_acquire)) return 0;
  uint32_t code = keys_[read];
  if (take) read_.store((read + 1) % kKeyQueueEntries, std::memory_order_release);
  return code;
}

namespace {
bool inside(int32_t x, int32_t y, int32_t width, int32_t height) {
  return x >= 0 && y >= 0 && x < width && y < height;
}
}  // namespace

void Mouse::point(int32_t x, int32_t y, int32_t buttons, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!inside(x, y, width, height)) x = y = -1;
  pointer_ = {x, y, buttons & kButtonBits};
}

void Mouse::click(int32_t kind, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (kind < kClickLeft || kind > kClickWheelDown) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!inside(x, y, width, height)) x = y = -1;
  if (count_ == kClickQueueEntries) {
    first_ = (first_ + 1) % kClickQueueEntries;
    --count_;
  }
  clicks_[size_t((first_ + count_) % kClickQueueEntries)] = {kind, x, y};
  ++count_;
}

void Mouse::leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  pointer_ = Pointer{};
}

Pointer Mouse::pointer() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pointer_;
}

int32_t Mouse::next(int32_t mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (mode) {
    case 0:
    case 1: {
      if (count_ == 0) return 0;
      const Click& c = clicks_[size_t(first_)];
      if (mode == 1) {
        takenX_ = c.x;
        takenY_ = c.y;
        first_ = (first_ + 1) % kClickQueueEntries;
        --count_;
      }
      return c.kind;
    }
    case 2: return takenX_;
    case 3: return takenY_;
    default: return 0;
  }
}

uint32_t keyCode(platform::WindowKey key, int character) {
  using platform::WindowKey;
  switch (key) {
    case WindowKey::Character: return character >= 32 && character <= 126 ? uint32_t(character) : 0;
    case WindowKey::Backspace: return 8;
    case WindowKey::Tab: return 9;
    case WindowKey::Enter: return 10;
    case WindowKey::Escape: return 27;
    case WindowKey::PageUp: return kKeyPageUp;
    case WindowKey::PageDown: return kKeyPageDown;
    case WindowKey::End: return kKeyEnd;
    case WindowKey::Home: return kKeyHome;
    case WindowKey::Left: return kKeyLeft;
    case WindowKey::Right: return kKeyRight;
    case WindowKey::Up: return kKeyUp;
    case WindowKey::Down: return kKeyDown;
    case WindowKey::Insert: return kKeyInsert;
    case WindowKey::Delete: return kKeyDelete;
    case WindowKey::F9:
    case WindowKey::F12: return 0;
  }
  return 0;
}

void keyPush(Window& w, uint32_t code) { w.keys.push(code); }

void configure(Runtime& c, Options options) { windowSystem(c).options = std::move(options); }

Window* find(Runtime& c, int32_t ref) {
  if (!c.windows) return nullptr;
  int32_t index = c.arena.recordIndex(uint32_t(ref), kRecordTag);
  WindowSystem& s = windowSystem(c);
  if (index < 0 || size_t(index) >= s.all.size()) return nullptr;
  Window* w = s.all[size_t(index)].get();
  return w->record == ref ? w : nullptr;
}

void flushCurrent(Runtime& c) {
  if (!c.windows) return;
  if (Window* w = find(c, c.currentWindow)) flush(c, w);
}

}  // namespace qm4::window

// ---------------------------------------------------------------------------
// Built-ins and the handles of the C face.

using namespace qm4;
using namespace qm4::window;

namespace {
Pointer pointerOf(Window& w) {
  if (w.state.load() == 2) return Pointer{};
  return w.mouse.pointer();
}
}  // namespace

extern "C" {

qm4_window* qm4rt_window(qm4rt* rt, int32_t value) { return find(*rt, value); }
int32_t qm4rt_windowValue(const qm4_window* w) { return w ? w->record : 0; }

qm4_window* qm4i_aOpenWin(qm4rt* rt, int32_t width, int32_t height, const char* title) {
  int32_t record = 0;
  if (!openPixelWindow(*rt, width, height, titleText(title), "aOpenWin", &record)) return nullptr;
  return find(*rt, record);
}

qm4_window* qm4i_aOpenWinEx(qm4rt* rt, int32_t columns, int32_t rows, const char* title) {
  Runtime& c = *rt;
  int64_t width = int64_t{columns} * kCellPixels, height = int64_t{rows} * kCellPixels;
  if (!sizeAllowed(width, height)) {
    runError(c, "aOpenWinEx: a window of %d x %d cells cannot be made", columns, rows);
    return nullptr;
  }
  releaseCurrent(c);
  Window* w = open(c, int32_t(width), int32_t(height), titleText(title), "aOpenWinEx");
  if (!w) return nullptr;
  w->gridColumns = columns;
  w->gridRows = rows;
  w->cells.assign(size_t(columns) * size_t(rows), Cell{});
  std::copy(std::begin(kColour16), std::end(kColour16), w->palette.begin());
  w->flags = kCellWindowFlags;
  c.currentWindow = w->record;
  return w;
}

void qm4i_windowStatement(qm4rt* rt, int32_t width, int32_t height) {
  rt->patternGenerator.reset();
  openPixelWindow(*rt, width, height, "graphics", "window", nullptr);
}

void qm4i_AWin_close(qm4rt* rt, qm4_window* w) { close(*rt, *w); }

int32_t qm4i_AWin_isClose(qm4rt*, qm4_window* w) { return w->state.load() == 2 ? 1 : 0; }

// 1 when a native window showed the buffer, also once it has closed since.
// Right after an open the window thread may still be deciding; the answer
// waits for it (Ctrl+C or a display that never answers ends the wait), so
// it does not depend on which thread got there first.
int32_t qm4i_AWin_isShown(qm4rt* rt, qm4_window* w) {
  for (int polls = 0; w->presence.load() == Presence::Pending && polls < kShownPollLimit &&
                      !rt->stop.load();
       ++polls) {
    pollMs(*rt, kShownPollMs);
  }
  return w->presence.load() == Presence::Shown ? 1 : 0;
}

void qm4i_aWait(qm4rt* rt, int32_t milliseconds) {
  Runtime& c = *rt;
  for (int32_t t = milliseconds; t > 0;) {
    int32_t d = t < kWaitSliceMs ? t : kWaitSliceMs;
    t -= d;
    flush(c, nullptr);
    sleepSliced(c, d);
    if (c.stop.load()) break;
  }
}

int32_t qm4i_aInkey(qm4rt* rt, qm4_window* w, int32_t mode) {
  sleepMs(*rt, 0);
  // On a virtual clock no time passes for a person to press a key.
  if (platform::programClock().isVirtual()) return 0;
  return int32_t(w->keys.next((mode & 1) != 0));
}

// The mouse: nothing is pressed over a headless window, and the pointer is
// outside it, as over a closed one.
int32_t qm4i_aMouseX(qm4rt*, qm4_window* w) { return pointerOf(*w).x; }
int32_t qm4i_aMouseY(qm4rt*, qm4_window* w) { return pointerOf(*w).y; }
int32_t qm4i_aMouseBtn(qm4rt*, qm4_window* w) { return pointerOf(*w).buttons; }

int32_t qm4i_aMouseClick(qm4rt* rt, qm4_window* w, int32_t mode) {
  sleepMs(*rt, 0);
  return w->mouse.next(mode);
}

}  // extern "C"

namespace qm4::window {

void placeWindows(Runtime& c, Place place) { windowSystem(c).place = place; }

Place closeAll(Runtime& c) {
  Place place;
  if (!c.windows) return place;
  constexpr int kPollMs = 10, kPolls = 200;
  WindowSystem& s = windowSystem(c);
  Window* current = find(c, c.currentWindow);
  if (current && current->pixels && !s.snapshotPath.empty()) writeSnapshot(s, *current);
  if (current && current->native && current->state.load() != 2) {
    place.known = current->native->place(&place.x, &place.y);
  }
  for (auto& w : s.all) {
    if (w->state.load() != 2 && w->native) w->native->requestClose();
  }
  for (auto& w : s.all) {
    for (int polls = 0; w->native && w->state.load() != 2 &&
                        w->presence.load() != Presence::Headless && polls < kPolls;
         ++polls) {
      platform::sleepMilliseconds(kPollMs);
    }
    w->state.store(2);
    finishRecordings(*w);
    w->pixels = nullptr;
    w->buffer.reset();
    w->native.reset();
  }
  return place;
}

}  // namespace qm4::window
