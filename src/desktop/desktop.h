// Desktop automation: finding a top-level window of the desktop (another
// program's or our own) by a part of its title, and moving or resizing it.
// The lookup is plain code over a platform connection, so it runs the same
// against the host's windows and against a list made up by a test. The
// statements are the functions qm4i_WINPOS and qm4i_WINSIZ of
// runtime/qm4rt.h, which the C face's qm4_WINPOS and qm4_WINSIZ call.
#pragma once

#include "platform/desktop.h"
#include "runtime/runtime.h"

namespace qm4::desktop {

inline constexpr int kMaxWindows = 10000;    // handles collected by one lookup
inline constexpr int kTitleBytes = 10000;    // the title buffer
inline constexpr int kTitleCapacity = 9999;  // asked of the host: 9,998 bytes and a zero

// The first collected window whose title contains `text` (case-sensitive,
// byte for byte), or 0 when none does.
platform::DesktopWindow findWindow(platform::DesktopConnection& desktop, const char* text);

// Finds the window and moves its top-left corner to (x, y), or gives it the
// outer size x by y. With no connection or no matching window nothing
// happens.
enum class Placement { Move, Resize };
void placeWindow(platform::DesktopConnection* desktop, const char* text, Placement placement,
                 int32_t x, int32_t y);

}  // namespace qm4::desktop
