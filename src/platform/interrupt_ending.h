// Inside the platform layer: what runs when an unhandled Ctrl+C ends the
// process, before it ends. The MIDI output registers here the reset of the
// device it opened, so no note keeps sounding after the process is gone.
#pragma once

namespace qm4::platform {

// How long the ending may take before the process ends anyway, so a stuck
// device cannot hold the exit.
inline constexpr int kInterruptEndingMs = 500;

// Sets the reset of the open MIDI output (nullptr: none is open).
void setMidiSilencer(void (*silence)());

}  // namespace qm4::platform
