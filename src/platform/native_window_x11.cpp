// Native windows through Xlib: each window has a thread with its own display
// connection and event loop. A refresh copies the buffer into the window's
// picture on the requesting thread, which then wakes the loop through a pipe
// and waits on a condition variable until the paint has reached the server.
// The thread paints that picture (through XShm when the server offers it) on
// request and on Expose, so it never reads the buffer the program draws
// into; it turns key presses into keys and the pointer's moves, buttons and
// wheel into the listener's pointer and clicks, and ends when the window is
// closed by the close box or on request. A scaled window paints each buffer
// pixel as a square of screen pixels.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/native_window.h"
#include "platform/x11_errors.h"

namespace qm4::platform {

namespace {

// A requester gives up on a paint that has not happened in this time, so a
// stuck server cannot hold the interpreter.
constexpr auto kPaintTimeout = std::chrono::milliseconds(2000);

// State shared by the window thread and the handle, each holding it through a shared_ptr, so it
// outlives whichever goes first. spec, listener and the pipe ends are set before the thread starts
// and are read without the mutex; the fields that change later are touched only under it.
struct Shared {
  NativeWindowSpec spec;
  std::shared_ptr<NativeWindowListener> listener;
  std::mutex mutex;
  std::condition_variable done;
  // What the last refresh showed, width x height; starts black as the
  // buffer does. Read by the window thread only under the mutex.
  std::vector<uint32_t> picture;
  // Refreshes are numbered: requested is the number of the latest one, painted the highest one
  // known to be on the server. A paint is due while requested is larger, and a refresh is served
  // once painted reaches its number.
  uint64_t requested = 0;
  uint64_t painted = 0;
  bool shown = false;
  bool ended = false;
  bool closeRequested = false;
  bool titleChanged = false;
  std::string title;
  bool placeKnown = false;
  int placeX = 0, placeY = 0;
  int wakeRead = -1;
  int wakeWrite = -1;

  // Both pipe ends stay open until the last owner is gone. A wake from a handle whose window has
  // already ended therefore still has a reader and raises no SIGPIPE.
  ~Shared() {
    if (wakeRead >= 0) close(wakeRead);
    if (wakeWrite >= 0) close(wakeWrite);
  }
  // The byte only ends the poll in run; what is wanted stands in the fields, which must be set
  // first. The write end does not block, and a byte lost to a full pipe does no harm, because a
  // full pipe is already readable.
  void wake() {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wakeWrite, &byte, 1);
  }
};

// The pixel layout of the screen: a TrueColor visual whose masks we shift into.
struct Layout {
  int depth = 0;
  Visual* visual = nullptr;
  unsigned long masks[3] = {};
  int shifts[3] = {};
  // Lets screenPixel skip the shifting per channel and only clear the top byte.
  bool direct = false;  // 0xRRGGBB in 32 bits is the screen's own format
};

// The number of zero bits below the lowest set bit, as 8 for 0xff00. An empty mask gives 0 instead
// of looping for ever.
int lowBit(unsigned long mask) {
  int n = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++n;
  }
  return n;
}

// Paints the buffer, each pixel as scale x scale screen pixels, with one
// image put per paint.
class Painter {
 public:
  Painter(Display* d, Window w, const Layout& layout, int width, int height, int scale)
      : d_(d), w_(w), layout_(layout), width_(width), height_(height), scale_(scale),
        outWidth_(width * scale), outHeight_(height * scale) {
    gc_ = XCreateGC(d_, w_, 0, nullptr);
    for (int k = 0; k < 3; ++k) {
      bits_[k] = 0;
      for (unsigned long m = layout_.masks[k] >> layout_.shifts[k]; m & 1; m >>= 1) ++bits_[k];
    }
    if (XShmQueryExtension(d_)) setUpShm();
    if (!shmImage_) {
      image_ = XCreateImage(d_, layout_.visual, unsigned(layout_.depth), ZPixmap, 0, nullptr,
                            unsigned(outWidth_), unsigned(outHeight_), 32, 0);
      copy_.resize(size_t(outWidth_) * size_t(outHeight_));
      if (image_ && image_->bits_per_pixel == 32 && image_->bytes_per_line == outWidth_ * 4) {
        image_->data = reinterpret_cast<char*>(copy_.data());
      } else if (image_) {
        // Another layout (16 bits a pixel, say): the screen's pixels are
        // made in copy_ as for 32 bits and put into the image one by one.
        packed_.resize(size_t(image_->bytes_per_line) * size_t(outHeight_));
        image_->data = packed_.data();
      }
    }
  }
  ~Painter() {
    if (shmImage_) {
      XShmDetach(d_, &shm_);
      shmImage_->data = nullptr;
      XDestroyImage(shmImage_);
      shmdt(shm_.shmaddr);
    }
    if (image_) {
      image_->data = nullptr;
      XDestroyImage(image_);
    }
    XFreeGC(d_, gc_);
  }

  // Paints the window's picture: converted under the mutex, so a refresh
  // cannot change it meanwhile, and sent to the server without it, so a
  // stuck server cannot hold the requester.
  void paint(Shared& s) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (shmImage_) convert(s.picture.data(), reinterpret_cast<uint32_t*>(shmImage_->data));
      else if (image_) convert(s.picture.data(), copy_.data());
    }
    if (image_ && !packed_.empty()) {
      for (int y = 0; y < outHeight_; ++y) {
        const uint32_t* row = copy_.data() + size_t(y) * size_t(outWidth_);
        for (int x = 0; x < outWidth_; ++x) XPutPixel(image_, x, y, row[x]);
      }
    }
    if (shmImage_) {
      XShmPutImage(d_, w_, gc_, shmImage_, 0, 0, 0, 0, unsigned(outWidth_), unsigned(outHeight_),
                   False);
    } else if (image_) {
      XPutImage(d_, w_, gc_, image_, 0, 0, 0, 0, unsigned(outWidth_), unsigned(outHeight_));
    }
    XSync(d_, False);
  }

 private:
  // Leaves shmImage_ null when a step fails, after undoing the steps before it; the constructor
  // then makes the ordinary image.
  void setUpShm() {
    XImage* image = XShmCreateImage(d_, layout_.visual, unsigned(layout_.depth), ZPixmap, nullptr,
                                    &shm_, unsigned(outWidth_), unsigned(outHeight_));
    if (!image || image->bits_per_pixel != 32 || image->bytes_per_line != outWidth_ * 4) {
      if (image) XDestroyImage(image);
      return;
    }
    shm_.shmid =
        shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(outHeight_), IPC_CREAT | 0600);
    if (shm_.shmid < 0) {
      XDestroyImage(image);
      return;
    }
    shm_.shmaddr = image->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    // An attach that the server refuses comes back later as an X error, not as the result of
    // XShmAttach. So the error is cleared here and looked at only after the XSync, which also
    // makes sure that the server has attached before the segment is marked for removal.
    tLastError = 0;
    bool attached = shm_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d_, &shm_);
    XSync(d_, False);
    // Marked for removal at once: the segment goes when both sides detach.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    if (!attached || tLastError != 0) {
      if (shm_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm_.shmaddr);
      image->data = nullptr;
      XDestroyImage(image);
      return;
    }
    shmImage_ = image;
  }

  // Turns 0xRRGGBB into the screen's format by widening or narrowing each channel to its bit
  // count. With 10 bits per channel at shifts 20, 10 and 0, 0xFF8040 gives 0x3fc, 0x200 and 0x100,
  // together 0x3fc80100.
  uint32_t screenPixel(uint32_t p) const {
    if (layout_.direct) return p & 0xffffff;
    uint32_t v = 0;
    const uint32_t parts[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
    for (int k = 0; k < 3; ++k) {
      uint32_t c = bits_[k] >= 8 ? parts[k] << (bits_[k] - 8) : parts[k] >> (8 - bits_[k]);
      v |= uint32_t((c << layout_.shifts[k]) & layout_.masks[k]);
    }
    return v;
  }

  // Each buffer row becomes one screen row, copied down to fill its scale.
  void convert(const uint32_t* in, uint32_t* out) const {
    const size_t outRow = size_t(outWidth_);
    for (int y = 0; y < height_; ++y) {
      const uint32_t* src = in + size_t(y) * size_t(width_);
      // With width 2 and scale 3 a screen row has 6 pixels, so buffer row 1 starts at 1 * 3 * 6 =
      // 18. Its pixels A B become AAABBB, and the memcpy below repeats that row twice more.
      uint32_t* dst = out + size_t(y) * size_t(scale_) * outRow;
      if (scale_ == 1) {
        for (int x = 0; x < width_; ++x) dst[x] = screenPixel(src[x]);
        continue;
      }
      uint32_t* o = dst;
      for (int x = 0; x < width_; ++x) {
        uint32_t v = screenPixel(src[x]);
        for (int k = 0; k < scale_; ++k) *o++ = v;
      }
      for (int k = 1; k < scale_; ++k) std::memcpy(dst + size_t(k) * outRow, dst, outRow * 4);
    }
  }

  Display* d_;
  Window w_;
  Layout layout_;
  int width_, height_, scale_, outWidth_, outHeight_;
  int bits_[3] = {};
  GC gc_;
  XShmSegmentInfo shm_{};
  XImage* shmImage_ = nullptr;
  XImage* image_ = nullptr;
  std::vector<uint32_t> copy_;
  std::vector<char> packed_;  // the image's own bytes when it is not 32 bits a pixel
};

// Translates a key press, or returns false for one that is not reported, such as Shift alone; key
// is then left unset. Named keys are matched first, by symbol, because Backspace, Tab, Enter and
// Escape also produce control characters as text. The keypad's 7 arrives as Home or, with Num
// Lock, falls through to the character '7'.
bool keyOf(KeySym sym, const char* text, int length, WindowKey* key, int* character) {
  *character = 0;
  switch (sym) {
    case XK_BackSpace: *key = WindowKey::Backspace; return true;
    case XK_Tab: case XK_ISO_Left_Tab: case XK_KP_Tab: *key = WindowKey::Tab; return true;
    case XK_Return: case XK_KP_Enter: *key = WindowKey::Enter; return true;
    case XK_Escape: *key = WindowKey::Escape; return true;
    case XK_Prior: case XK_KP_Prior: *key = WindowKey::PageUp; return true;
    case XK_Next: case XK_KP_Next: *key = WindowKey::PageDown; return true;
    case XK_End: case XK_KP_End: *key = WindowKey::End; return true;
    case XK_Home: case XK_KP_Home: *key = WindowKey::Home; return true;
    case XK_Left: case XK_KP_Left: *key = WindowKey::Left; return true;
    case XK_Right: case XK_KP_Right: *key = WindowKey::Right; return true;
    case XK_Up: case XK_KP_Up: *key = WindowKey::Up; return true;
    case XK_Down: case XK_KP_Down: *key = WindowKey::Down; return true;
    case XK_Insert: case XK_KP_Insert: *key = WindowKey::Insert; return true;
    case XK_Delete: case XK_KP_Delete: *key = WindowKey::Delete; return true;
    case XK_F9: *key = WindowKey::F9; return true;
    case XK_F12: *key = WindowKey::F12; return true;
    default: break;
  }
  // Only printable ASCII passes. Ctrl+A, whose text is the single character 1, is dropped here.
  if (length == 1 && text[0] >= 32 && text[0] <= 126) {
    *key = WindowKey::Character;
    *character = text[0];
    return true;
  }
  return false;
}

// The pointer as the listener hears it: screen pixels of a scaled window
// back to buffer pixels, -1 for both outside the window; the buttons as
// 1 left, 2 middle, 4 right.
struct PointerReport {
  int width, height, scale;
  void position(int sx, int sy, int* x, int* y) const {
    if (sx < 0 || sy < 0 || sx >= width * scale || sy >= height * scale) {
      *x = *y = -1;
    } else {
      *x = sx / scale;
      *y = sy / scale;
    }
  }
  static int buttons(unsigned state) {
    return (state & Button1Mask ? 1 : 0) | (state & Button2Mask ? 2 : 0) |
           (state & Button3Mask ? 4 : 0);
  }
  // The bit of an X button, 0 for the wheel and the others.
  static int bit(unsigned button) {
    return button == Button1 ? 1 : button == Button2 ? 2 : button == Button3 ? 4 : 0;
  }
};

// Sets the title twice: WM_NAME for older window managers, and _NET_WM_NAME, which declares the
// bytes to be UTF-8 and which newer ones prefer. It uses the display connection, so it belongs to
// the window thread; other threads go through X11Window::setTitle.
void setTitle(Display* d, Window w, const std::string& title) {
  XStoreName(d, w, title.c_str());
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
}

// Must run before the window is mapped, since the window manager reads these properties when it
// first places and decorates the window.
void setProperties(Display* d, Window w, const NativeWindowSpec& spec, int scale) {
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = PMinSize | PMaxSize | PSize;
  // Equal minimum and maximum sizes make the window fixed in size. They are screen pixels, so the
  // scale is included.
  hints->width = hints->min_width = hints->max_width = spec.width * scale;
  hints->height = hints->min_height = hints->max_height = spec.height * scale;
  if (spec.placed) {
    // The position is the client area's own, not the frame's, so a window
    // put where another was shown lands on the same pixels.
    hints->flags |= USPosition | PPosition | PWinGravity;
    hints->x = spec.x;
    hints->y = spec.y;
    hints->win_gravity = StaticGravity;
  }
  XSetWMNormalHints(d, w, hints);
  XFree(hints);

  setTitle(d, w, spec.title);
  XClassHint* classHint = XAllocClassHint();
  char name[] = "qm4", className[] = "QM4";
  classHint->res_name = name;
  classHint->res_class = className;
  XSetClassHint(d, w, classHint);
  XFree(classHint);

  // Move, minimise and close only: no resize, no maximise.
  struct {
    // Xlib takes the data of a 32-bit format property as an array of long, even where long has 64
    // bits. The fields here, and pid below, must therefore stay long.
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
  } motif{1 | 2, 4 | 8 | 32, 2 | 8 | 16 | 32, 0, 0};
  Atom motifAtom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  XChangeProperty(d, w, motifAtom, motifAtom, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&motif), 5);
  long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
}

// Fills the layout from the default visual of the default screen. Anything but TrueColor with a
// depth of at least 15 returns false, and run then reports that the window could not be made.
bool findLayout(Display* d, Layout* layout) {
  int screen = DefaultScreen(d);
  XVisualInfo want{};
  want.screen = screen;
  want.visualid = XVisualIDFromVisual(DefaultVisual(d, screen));
  int n = 0;
  XVisualInfo* info = XGetVisualInfo(d, VisualScreenMask | VisualIDMask, &want, &n);
  if (!info || n == 0) return false;
  bool ok = info->c_class == TrueColor && info->depth >= 15;
  if (ok) {
    layout->visual = info->visual;
    layout->depth = info->depth;
    layout->masks[0] = info->red_mask;
    layout->masks[1] = info->green_mask;
    layout->masks[2] = info->blue_mask;
    for (int k = 0; k < 3; ++k) layout->shifts[k] = lowBit(layout->masks[k]);
    layout->direct = info->red_mask == 0xff0000 && info->green_mask == 0xff00 &&
                     info->blue_mask == 0xff && ImageByteOrder(d) == LSBFirst;
  }
  XFree(info);
  return ok;
}

// Keeps where the client area is on the screen, for a window that is to
// take its place later.
void notePlace(Display* d, Window w, Shared& s) {
  int x = 0, y = 0;
  Window child;
  // Translates the window's own corner to root coordinates, because the position in a
  // ConfigureNotify may be relative to the window manager's frame. This is a round trip to the
  // server, so it is done before the mutex is taken.
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return;
  std::lock_guard<std::mutex> lock(s.mutex);
  s.placeKnown = true;
  s.placeX = x;
  s.placeY = y;
}

// Frees a present() that is still waiting, which then returns false without sitting out its
// timeout. It runs before the listener hears of the failure or the close, so by then present()
// already refuses.
void endThread(const std::shared_ptr<Shared>& s) {
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->ended = true;
    s->shown = false;
  }
  s->done.notify_all();
}

void run(std::shared_ptr<Shared> s) {
  const NativeWindowSpec& spec = s->spec;
  Display* d = XOpenDisplay(nullptr);
  Layout layout;
  if (!d || !findLayout(d, &layout)) {
    if (d) XCloseDisplay(d);
    endThread(s);
    s->listener->nativeReady(false);
    return;
  }
  surviveServerLoss(d);
  int screen = DefaultScreen(d);
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // painting covers the whole window
  attributes.border_pixel = 0;
  attributes.colormap = XCreateColormap(d, RootWindow(d, screen), layout.visual, AllocNone);
  attributes.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask | ButtonPressMask |
                          ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                          LeaveWindowMask;
  const int scale = chooseScale(spec.scale, spec.width, spec.height, DisplayWidth(d, screen),
                                DisplayHeight(d, screen));
  tLastError = 0;
  Window w = XCreateWindow(d, RootWindow(d, screen), spec.placed ? spec.x : 0,
                           spec.placed ? spec.y : 0, unsigned(spec.width * scale),
                           unsigned(spec.height * scale), 0, layout.depth, InputOutput,
                           layout.visual, CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask,
                           &attributes);
  XSync(d, False);
  if (!w || tLastError != 0) {
    XCloseDisplay(d);
    endThread(s);
    s->listener->nativeReady(false);
    return;
  }
  setProperties(d, w, spec, scale);
  Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &deleteWindow, 1);
  XMapWindow(d, w);
  {
    Painter painter(d, w, layout, spec.width, spec.height, scale);
    painter.paint(*s);
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      s->shown = true;
    }
    notePlace(d, w, *s);
    s->listener->nativeReady(true);

    const PointerReport pointer{spec.width, spec.height, scale};
    bool open = true;
    while (open && !tDisplayDead) {
      while (open && !tDisplayDead && XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        switch (event.type) {
          case Expose:
            if (event.xexpose.count == 0) painter.paint(*s);
            break;
          case KeyPress: {
            char text[8];
            KeySym sym = NoSymbol;
            int length = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
            WindowKey key;
            int character;
            if (!keyOf(sym, text, length, &key, &character)) break;
            if (key == WindowKey::F12 || key == WindowKey::F9) {
              // The picture on the screen, not the one being drawn.
              std::vector<uint32_t> shown;
              {
                std::lock_guard<std::mutex> lock(s->mutex);
                shown = s->picture;
              }
              if (key == WindowKey::F12) {
                s->listener->nativeSnapshot(shown.data(), spec.width, spec.height);
              } else {
                setTitle(d, w, s->listener->nativeRecordKey(shown.data(), spec.width, spec.height));
                XFlush(d);
              }
            } else {
              s->listener->nativeKey(key, character);
            }
            break;
          }
          case MotionNotify: {
            int x, y;
            pointer.position(event.xmotion.x, event.xmotion.y, &x, &y);
            s->listener->nativePointer(x, y, PointerReport::buttons(event.xmotion.state));
            break;
          }
          case EnterNotify:
          case LeaveNotify: {
            int x = -1, y = -1;
            if (event.type == EnterNotify) {
              pointer.position(event.xcrossing.x, event.xcrossing.y, &x, &y);
            }
            s->listener->nativePointer(x, y, PointerReport::buttons(event.xcrossing.state));
            break;
          }
          case ButtonPress:
          case ButtonRelease: {
            // The event's state is the buttons' before this one changed.
            const XButtonEvent& b = event.xbutton;
            int x, y;
            pointer.position(b.x, b.y, &x, &y);
            int buttons = PointerReport::buttons(b.state);
            int bit = PointerReport::bit(b.button);
            buttons = event.type == ButtonPress ? buttons | bit : buttons & ~bit;
            s->listener->nativePointer(x, y, buttons);
            if (event.type == ButtonPress && b.button >= Button1 && b.button <= Button5) {
              s->listener->nativeClick(int(b.button), x, y);
            }
            break;
          }
          case ConfigureNotify:
            notePlace(d, w, *s);
            break;
          case ClientMessage:
            if (Atom(event.xclient.data.l[0]) == deleteWindow) open = false;
            break;
          case DestroyNotify:
            open = false;
            break;
          default:
            break;
        }
      }
      if (!open || tDisplayDead) break;
      bool paint = false;
      std::string title;
      bool retitle = false;
      {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->closeRequested) open = false;
        paint = s->requested > s->painted;
        retitle = s->titleChanged;
        if (retitle) title.swap(s->title);
        s->titleChanged = false;
      }
      if (retitle) {
        setTitle(d, w, title);
        XFlush(d);
      }
      if (!open) break;
      if (paint) {
        uint64_t target;
        {
          std::lock_guard<std::mutex> lock(s->mutex);
          target = s->requested;
        }
        painter.paint(*s);
        {
          std::lock_guard<std::mutex> lock(s->mutex);
          s->painted = target;
        }
        s->done.notify_all();
        continue;
      }
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {s->wakeRead, POLLIN, 0}};
      poll(fds, 2, 1000);
      if (fds[1].revents & POLLIN) {
        char drain[64];
        while (read(s->wakeRead, drain, sizeof drain) > 0) {
        }
      }
    }
  }
  endThread(s);
  if (!tDisplayDead) {
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }
  s->listener->nativeClosed();
}

// The program's handle. Its methods only change Shared and wake the thread, and make no X calls.
// It has no destructor of its own, so dropping it leaves the window open.
class X11Window final : public NativeWindow {
 public:
  explicit X11Window(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  bool present() override {
    std::unique_lock<std::mutex> lock(s_->mutex);
    if (!s_->shown || s_->ended) return false;
    // Copies width x height pixels, so the buffer must hold at least that many. The mutex keeps
    // the window thread from converting a half-copied picture.
    std::copy_n(s_->spec.pixels.get(), s_->picture.size(), s_->picture.begin());
    uint64_t target = ++s_->requested;
    s_->wake();
    // Waiting releases the mutex, which the window thread needs to paint. A later paint also
    // satisfies this refresh, hence >=. A timeout or the end of the window gives false.
    return s_->done.wait_for(lock, kPaintTimeout,
                             [&] { return s_->painted >= target || s_->ended; }) &&
           !s_->ended;
  }
  void requestClose() override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    // A flag, not an event, so a request made before the window is up is kept until the loop first
    // looks.
    s_->closeRequested = true;
    s_->wake();
  }
  bool place(int* x, int* y) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    *x = s_->placeX;
    *y = s_->placeY;
    // Stays true after the window has closed, so its last position can still be asked for. Before
    // that is known, x and y are set to 0.
    return s_->placeKnown;
  }
  void setTitle(const std::string& title) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    // Titles do not queue: if two are set before the thread looks, only the later one is shown.
    s_->title = title;
    s_->titleChanged = true;
    s_->wake();
  }

 private:
  std::shared_ptr<Shared> s_;
};

}  // namespace

// For scale 0, 320 x 200 on a 1920 x 1080 screen gives min(960 / 320, 540 / 200) = min(3, 2) = 2.
// A window larger than half the screen gives 0 there, which the clamp raises to 1. The early
// return for empty sizes also prevents a division by zero.
int chooseScale(int scale, int width, int height, int screenWidth, int screenHeight) {
  if (width <= 0 || height <= 0) return 1;
  int n = scale;
  if (n == 0) {
    n = std::min(screenWidth / 2 / width, screenHeight / 2 / height);
  }
  n = std::clamp(n, 1, kMaxScale);
  // Lowers the scale until both limits hold, in 64 bits so the products do not overflow. 4096 x
  // 1024 at scale 8 drops to 4 for the side limit, then to 2 for the pixel limit, which it meets
  // exactly. Scale 1 is accepted whatever the size.
  while (n > 1 && (int64_t{width} * n > kMaxScaledSide || int64_t{height} * n > kMaxScaledSide ||
                   int64_t{width} * height * n * n > kMaxScaledPixels)) {
    --n;
  }
  return n;
}

bool displayNamed() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

// A null result means no thread was started and the listener will hear nothing. Otherwise the
// outcome comes through nativeReady, even when the display cannot be opened.
std::unique_ptr<NativeWindow> startNativeWindow(const NativeWindowSpec& spec,
                                                std::shared_ptr<NativeWindowListener> listener) {
  if (spec.width <= 0 || spec.height <= 0 || !spec.pixels || !listener) return nullptr;
  installX11Handlers();
  auto s = std::make_shared<Shared>();
  s->spec = spec;
  s->listener = std::move(listener);
  try {
    s->picture.assign(size_t(spec.width) * size_t(spec.height), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  int fds[2];
  // Non-blocking at both ends: wake runs under the mutex and must not stall on a full pipe, and
  // the draining read must stop when the pipe is empty.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  // From here the destructor of Shared closes the pipe, also when the thread cannot be started.
  s->wakeRead = fds[0];
  s->wakeWrite = fds[1];
  // The thread starts with Ctrl+C blocked, so the handler, which acts on
  // the interpreter's state, always runs on the interpreter's thread.
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  // A new thread inherits the signal mask of its creator, so SIGINT is blocked around the start
  // and the caller's own mask is put back afterwards, whether or not the start worked.
  pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
  bool started = true;
  try {
    std::thread(run, s).detach();
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!started) return nullptr;
  return std::make_unique<X11Window>(s);
}

}  // namespace qm4::platform
