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

}  // namespace qm4::desktop

using namespace qm4::desktop;

namespace {

void place(qm4_maybe_text title, Placement placement, int32_t x, int32_t y) {
  if (!title.text) return;
  auto desktop = qm4::platform::connectDesktop();
  placeWindow(desktop.get(), title.text, placement, x, y);
}

}  // namespace

extern "C" {

void qm4i_WINPOS(qm4rt*, qm4_maybe_text title, int32_t x, int32_t y) {
  place(title, Placement::Move, x, y);
}
void qm4i_WINSIZ(qm4rt*, qm4_maybe_text title, int32_t width, int32_t height) {
  place(title, Placement::Resize, width, height);
}

}  // extern "C"
