// Desktop windows through Xlib. Each connection opens its own display and
// closes it when destroyed. The top-level windows are the window manager's
// client list when a manager that keeps one is running; otherwise the mapped,
// not override-redirect children of the root in stacking order (bottom
// first), each replaced by the client window below it that carries WM_STATE
// when a reparenting manager framed it. Windows that vanish while we look at
// them only cause errors that the shared handler records and we ignore.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/desktop.h"
#include "platform/native_window.h"
#include "platform/x11_errors.h"

namespace qm4::platform {

namespace {

// Windows looked at below one child of the root while searching for the
// client of a frame, so that no tree of windows can hold the search.
constexpr size_t kClientSearchLimit = 1000;

// The coordinates and sizes that the X protocol can carry (16 bits each).
constexpr int32_t kCoordinateMin = -32768;
constexpr int32_t kCoordinateMax = 32767;
constexpr int32_t kSizeMax = 32767;

// Bits of the first word of a _NET_MOVERESIZE_WINDOW message: the gravity
// (NorthWest, so x and y name the frame's top-left corner), which of x, y,
// width and height are given, and "sent by a pager", the source that asks
// the manager to follow the request as it stands.
constexpr long kMoveResizeX = 1L << 8;
constexpr long kMoveResizeY = 1L << 9;
constexpr long kMoveResizeWidth = 1L << 10;
constexpr long kMoveResizeHeight = 1L << 11;
constexpr long kMoveResizeFromPager = 2L << 12;

enum AtomIndex {
  kNetSupported,
  kNetSupportingWmCheck,
  kNetClientList,
  kNetMoveResizeWindow,
  kNetFrameExtents,
  kNetWmName,
  kUtf8String,
  kWmState,
  kAtomCount
};
const char* const kAtomNames[kAtomCount] = {
    "_NET_SUPPORTED",      "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST",
    "_NET_MOVERESIZE_WINDOW", "_NET_FRAME_EXTENTS",   "_NET_WM_NAME",
    "UTF8_STRING",         "WM_STATE",
};

// One property's value as Xlib returns it, freed on destruction.
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned char* data = nullptr;
  Property() = default;
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;
  ~Property() {
    if (data) XFree(data);
  }
};

int32_t clamp(int32_t value, int32_t low, int32_t high) { return std::min(std::max(value, low), high); }

class X11Desktop final : public DesktopConnection {
 public:
  explicit X11Desktop(Display* d) : d_(d), root_(DefaultRootWindow(d)) {
    // Atoms that do not exist yet come back as None: no window can carry
    // them, and looking does not create them on the server.
    XInternAtoms(d_, const_cast<char**>(kAtomNames), kAtomCount, True, atoms_);
    manager_ = findManager();
  }
  ~X11Desktop() override {
    if (tDisplayDead) return;  // a lost connection may only be abandoned
    XSync(d_, False);
    XCloseDisplay(d_);
  }

  void enumerateWindows(const std::function<bool(DesktopWindow)>& visit) override {
    if (tDisplayDead) return;
    Property list;
    if (manager_ && read(root_, atoms_[kNetClientList], XA_WINDOW, kMaxListed, list) &&
        list.format == 32) {
      auto* windows = reinterpret_cast<const unsigned long*>(list.data);
      for (unsigned long i = 0; i < list.items; ++i)
        if (!visit(windows[i])) return;
      return;
    }
    std::vector<Window> children;
    if (!queryChildren(root_, children)) return;
    for (Window child : children) {
      if (tDisplayDead) return;
      XWindowAttributes attributes;
      tLastError = 0;
      if (!XGetWindowAttributes(d_, child, &attributes) || tLastError) continue;
      if (attributes.override_redirect || attributes.map_state != IsViewable) continue;
      Window client = findClient(child);
      if (!visit(client ? client : child)) return;
    }
  }

  void readTitle(DesktopWindow window, char* buffer, size_t capacity) override {
    buffer[0] = 0;
    if (tDisplayDead || capacity < 2) return;
    long longs = long((capacity - 1 + 3) / 4);
    Property title;
    if (!(read(Window(window), atoms_[kNetWmName], atoms_[kUtf8String], longs, title) &&
          title.format == 8) &&
        !(read(Window(window), XA_WM_NAME, AnyPropertyType, longs, title) && title.format == 8))
      return;
    size_t length = std::min<size_t>(title.items, capacity - 1);
    std::memcpy(buffer, title.data, length);
    buffer[length] = 0;
  }

  void moveWindow(DesktopWindow window, int32_t x, int32_t y) override {
    if (tDisplayDead) return;
    x = clamp(x, kCoordinateMin, kCoordinateMax);
    y = clamp(y, kCoordinateMin, kCoordinateMax);
    if (supports(atoms_[kNetMoveResizeWindow])) {
      sendMoveResize(Window(window), kMoveResizeX | kMoveResizeY, x, y, 0, 0);
    } else {
      tLastError = 0;
      XMoveWindow(d_, frameOf(Window(window)), x, y);
    }
    XSync(d_, False);
  }

  void resizeWindow(DesktopWindow window, int32_t width, int32_t height) override {
    if (tDisplayDead) return;
    // The manager sizes the client area; what its frame adds comes off.
    int64_t w = width, h = height;
    Property extents;
    if (manager_ &&
        read(Window(window), atoms_[kNetFrameExtents], XA_CARDINAL, 4, extents) &&
        extents.format == 32 && extents.items == 4) {
      auto* e = reinterpret_cast<const unsigned long*>(extents.data);  // left, right, top, bottom
      w -= int64_t(e[0] & 0xffff) + int64_t(e[1] & 0xffff);
      h -= int64_t(e[2] & 0xffff) + int64_t(e[3] & 0xffff);
    }
    auto size = [](int64_t v) { return int32_t(std::min<int64_t>(std::max<int64_t>(v, 1), kSizeMax)); };
    if (supports(atoms_[kNetMoveResizeWindow])) {
      sendMoveResize(Window(window), kMoveResizeWidth | kMoveResizeHeight, 0, 0, size(w), size(h));
    } else {
      tLastError = 0;
      XResizeWindow(d_, Window(window), unsigned(size(w)), unsigned(size(h)));
    }
    XSync(d_, False);
  }

 private:
  // The longest client list read: more windows are never looked at.
  static constexpr long kMaxListed = 10000;

  // Reads at most `longs` 32-bit units of a property of the wanted type;
  // false when the window is gone, or has no such property of that type.
  bool read(Window w, Atom property, Atom type, long longs, Property& out) {
    if (property == None || tDisplayDead) return false;
    if (out.data) {
      XFree(out.data);
      out.data = nullptr;
    }
    unsigned long after = 0;
    tLastError = 0;
    int status = XGetWindowProperty(d_, w, property, 0, longs, False, type, &out.type, &out.format,
                                    &out.items, &after, &out.data);
    if (status != Success || tLastError || tDisplayDead) {
      if (status == Success && out.data) XFree(out.data);
      out.data = nullptr;
      return false;
    }
    if (!out.data || out.type == None || (type != AnyPropertyType && out.type != type)) return false;
    return true;
  }

  bool queryChildren(Window w, std::vector<Window>& out) {
    out.clear();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    tLastError = 0;
    if (!XQueryTree(d_, w, &root, &parent, &children, &count) || tLastError) {
      if (children) XFree(children);
      return false;
    }
    out.assign(children, children + count);
    if (children) XFree(children);
    return true;
  }

  // The manager's check window when an EWMH manager is running: the root
  // names it, and it names itself. A manager that ended leaves the root's
  // property behind, naming a window that is gone.
  Window findManager() {
    Property rootCheck;
    if (!read(root_, atoms_[kNetSupportingWmCheck], XA_WINDOW, 1, rootCheck) ||
        rootCheck.format != 32 || rootCheck.items != 1)
      return 0;
    Window check = Window(*reinterpret_cast<const unsigned long*>(rootCheck.data));
    Property selfCheck;
    if (!read(check, atoms_[kNetSupportingWmCheck], XA_WINDOW, 1, selfCheck) ||
        selfCheck.format != 32 || selfCheck.items != 1 ||
        Window(*reinterpret_cast<const unsigned long*>(selfCheck.data)) != check)
      return 0;
    Property supported;
    if (read(root_, atoms_[kNetSupported], XA_ATOM, 4096, supported) && supported.format == 32) {
      auto* list = reinterpret_cast<const unsigned long*>(supported.data);
      supported_.assign(list, list + supported.items);
    }
    return check;
  }

  bool supports(Atom feature) const {
    return manager_ && feature != None &&
           std::find(supported_.begin(), supported_.end(), feature) != supported_.end();
  }

  bool hasWmState(Window w) {
    Property state;
    return read(w, atoms_[kWmState], AnyPropertyType, 1, state);
  }

  // The window carrying WM_STATE at or below `top`, nearest first; 0 if none.
  Window findClient(Window top) {
    if (atoms_[kWmState] == None) return 0;
    std::vector<Window> queue{top}, children;
    for (size_t i = 0; i < queue.size() && i < kClientSearchLimit; ++i) {
      if (hasWmState(queue[i])) return queue[i];
      if (queryChildren(queue[i], children)) queue.insert(queue.end(), children.begin(), children.end());
    }
    return 0;
  }

  // The child of the root that holds `w`: its frame, or `w` itself when
  // nothing framed it.
  Window frameOf(Window w) {
    for (size_t depth = 0; depth < kClientSearchLimit; ++depth) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      tLastError = 0;
      Status ok = XQueryTree(d_, w, &root, &parent, &children, &count);
      if (children) XFree(children);
      if (!ok || tLastError || parent == 0 || parent == root) return w;
      w = parent;
    }
    return w;
  }

  void sendMoveResize(Window w, long given, int32_t x, int32_t y, int32_t width, int32_t height) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atoms_[kNetMoveResizeWindow];
    event.xclient.format = 32;
    event.xclient.data.l[0] = NorthWestGravity | given | kMoveResizeFromPager;
    event.xclient.data.l[1] = x;
    event.xclient.data.l[2] = y;
    event.xclient.data.l[3] = width;
    event.xclient.data.l[4] = height;
    tLastError = 0;
    XSendEvent(d_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }

  Display* d_;
  Window root_;
  Atom atoms_[kAtomCount] = {};
  Window manager_ = 0;
  std::vector<Atom> supported_;
};

}  // namespace

std::unique_ptr<DesktopConnection> connectDesktop() {
  if (!displayNamed()) return nullptr;
  installX11Handlers();
  tDisplayDead = false;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  surviveServerLoss(d);
  return std::make_unique<X11Desktop>(d);
}

}  // namespace qm4::platform
