// Test helper: keeps creating, titling, mapping and destroying top-level
// windows, so that a lookup meets windows that vanish while it reads them;
// or, with --menu, shows one override-redirect window (what menus and
// tooltips are) with the given title until it is killed, and prints its id;
// or, with --titled, a window whose UTF-8 title (_NET_WM_NAME) differs
// from its old one (WM_NAME), as programs that set both may have it.
//   qm4_window_churn SECONDS
//   qm4_window_churn --menu TITLE
//   qm4_window_churn --titled UTF8_TITLE OLD_TITLE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const bool menu = argc == 3 && std::string(argv[1]) == "--menu";
  const bool titled = argc == 4 && std::string(argv[1]) == "--titled";
  if (argc != 2 && !menu && !titled) {
    std::fprintf(stderr, "usage: %s SECONDS | --menu TITLE | --titled UTF8_TITLE OLD_TITLE\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  if (titled) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 400, 300, 50, 40, 0, 0, 0);
    XStoreName(d, w, argv[3]);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(argv[2]),
                    int(std::string(argv[2]).size()));
    XMapWindow(d, w);
    XSync(d, False);
    std::printf("%lu\n", w);
    std::fflush(stdout);
    for (;;) pause();
  }
  if (menu) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    Window w = XCreateWindow(d, DefaultRootWindow(d), 600, 500, 30, 20, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect, &a);
    XStoreName(d, w, argv[2]);
    XMapWindow(d, w);
    XSync(d, False);
    std::printf("%lu\n", w);
    std::fflush(stdout);
    for (;;) pause();
  }
  constexpr int kAlive = 8;  // windows that exist at once
  Window alive[kAlive] = {};
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
  for (unsigned n = 0; std::chrono::steady_clock::now() < end; ++n) {
    Window& slot = alive[n % kAlive];
    if (slot) XDestroyWindow(d, slot);
    slot = XCreateSimpleWindow(d, DefaultRootWindow(d), int(n % 300), 10, 40, 30, 0, 0, 0);
    std::string title = "churn " + std::to_string(n);
    XStoreName(d, slot, title.c_str());
    XMapWindow(d, slot);
    if (n % 4 == 0) XSync(d, False);
  }
  XCloseDisplay(d);
  return 0;
}
