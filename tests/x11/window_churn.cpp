// Test helper: keeps creating, titling, mapping and destroying top-level
// windows, so that a lookup meets windows that vanish while it reads them;
// or, with --menu, shows one override-redirect window (what menus and
// tooltips are) with the given title until it is killed, and prints its id.
//   qm4_window_churn SECONDS
//   qm4_window_churn --menu TITLE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const bool menu = argc == 3 && std::string(argv[1]) == "--menu";
  if (argc != 2 && !menu) {
    std::fprintf(stderr, "usage: %s SECONDS | --menu TITLE\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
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
