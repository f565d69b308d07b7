// The host layer: console interrupts, the system command interpreter and
// sleeping. Nothing here knows the interpreter; it only calls back.
#pragma once

namespace qm4::platform {

// Installs `handler` for Ctrl+C (SIGINT). The handler runs in signal context
// and may only store to atomics; when it returns false the process ends as
// an unhandled Ctrl+C would. Reads blocked on the console are interrupted.
void installInterruptHandler(bool (*handler)());

// Runs a command line through the system shell and waits for it; returns
// its exit status.
int runCommand(const char* command);

// Starts a command line through the system shell without waiting for it.
void startCommand(const char* command);

}  // namespace qm4::platform
