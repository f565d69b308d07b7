// Window lookup and placement for WINPOS and WINSIZ. Each statement opens a
// fresh connection to the desktop, collects at most kMaxWindows top-level
// windows in the host's order, reads their titles in that order and changes
// the first whose title contains the text. Nothing is ever reported: a text
// that matches nothing, a window that refuses, a missing display and a title
// argument that is no text all leave the run going with nothing changed.
#include "desktop/desktop.h"

#include <memory>
#include <string_view>
#include <vector>

namespace qm4::desktop {

platform::DesktopWindow findWindow(platform::DesktopConnection& desktop, const char* text) {
  std::vector<platform::DesktopWindow> handles;
  handles.reserve(kMaxWindows);
  desktop.enumerateWindows([&](platform::DesktopWindow window) {
    handles.push_back(window);
    return handles.size() < size_t(kMaxWindows);
  });
  std::string_view wanted(text);
  auto title = std::make_unique<char[]>(kTitleBytes);
  for (platform::DesktopWindow window : handles) {
    title[0] = 0;
    desktop.readTitle(window, title.get(), kTitleCapacity);
    title[kTitleCapacity - 1] = 0;
    if (std::string_view(title.get()).find(wanted) != std::string_view::npos) return window;
  }
  return 0;
}

void placeWindow(platform::DesktopConnection* desktop, const char* text, Placement placement,
                 int32_t x, int32_t y) {
  if (!desktop) return;
  platform::DesktopWindow window = findWindow(*desktop, text);
  if (!window) return;
  if (placement == Placement::Move) desktop->moveWindow(window, x, y);
  else desktop->resizeWindow(window, x, y);
}

namespace {

bool place(Context& c, const int32_t* a, Placement placement) {
  const char* text = a[0] ? c.arena.string(uint32_t(a[0])) : nullptr;
  if (!text) return true;
  auto desktop = platform::connectDesktop();
  placeWindow(desktop.get(), text, placement, a[1], a[2]);
  return true;
}

}  // namespace

bool winPos(Context& c, const int32_t* a, int32_t*) { return place(c, a, Placement::Move); }
bool winSiz(Context& c, const int32_t* a, int32_t*) { return place(c, a, Placement::Resize); }

}  // namespace qm4::desktop
