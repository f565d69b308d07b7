// The desktop in the browser: a page sees no other windows, so WINPOS and
// WINSIZ say so and change nothing.
#include <cstdio>

#include "platform/desktop.h"

namespace qm4::platform {

std::unique_ptr<DesktopConnection> connectDesktop() {
  std::printf("WINPOS and WINSIZ are not available in the browser\n");
  return nullptr;
}

}  // namespace qm4::platform
