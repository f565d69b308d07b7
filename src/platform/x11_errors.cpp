// The process's Xlib error handlers, shared by the window threads and the
// desktop connections, since Xlib keeps one handler for the whole process.
#include "platform/x11_errors.h"

#include <mutex>

namespace qm4::platform {

thread_local int tLastError = 0;
thread_local bool tDisplayDead = false;

namespace {

int onError(Display*, XErrorEvent* event) {
  tLastError = event->error_code;
  return 0;
}
int onIoError(Display*) { return 0; }
void onIoErrorExit(Display*, void*) { tDisplayDead = true; }

}  // namespace

void installX11Handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(onError);
    XSetIOErrorHandler(onIoError);
  });
}

void surviveServerLoss(Display* d) { XSetIOErrorExitHandler(d, onIoErrorExit, nullptr); }

}  // namespace qm4::platform
