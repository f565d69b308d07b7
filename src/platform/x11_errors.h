// Xlib's error handling for every connection of the process: errors and a
// lost server are recorded for the thread that met them instead of ending
// the process, as Xlib's default handlers would.
#pragma once

#include <X11/Xlib.h>

namespace qm4::platform {

// The code of the last protocol error met by this thread's connections; the
// caller resets it to 0 before the requests it wants to check.
extern thread_local int tLastError;
// Set when a connection of this thread lost its server; the connection may
// then only be abandoned, never used or closed.
extern thread_local bool tDisplayDead;

// Installs the handlers (once per process, before any other Xlib call).
void installX11Handlers();
// Makes a lost server set tDisplayDead instead of ending the process.
void surviveServerLoss(Display* d);

}  // namespace qm4::platform
