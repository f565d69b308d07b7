// Sound: MML text parsed into timed MIDI events and played on the MIDI
// output by the current player.
//
// Operations have the executor's built-in shape (see window/window.h).
#pragma once

#include "runtime/runtime.h"

namespace qm4::sound {

bool openPlay16(Context& c, const int32_t* a, int32_t* result);  // aOpenPlay16(capacity)
bool playMml(Context& c, const int32_t* a, int32_t* result);     // APlay_mml(player, channel, text)
bool playRun(Context& c, const int32_t* a, int32_t* result);     // APlay_run(player)
// play .. play5: queue MML on channel 0 .. 5 of the run's player
bool play0(Context& c, const int32_t* a, int32_t* result);
bool play1(Context& c, const int32_t* a, int32_t* result);
bool play2(Context& c, const int32_t* a, int32_t* result);
bool play3(Context& c, const int32_t* a, int32_t* result);
bool play4(Context& c, const int32_t* a, int32_t* result);
bool play5(Context& c, const int32_t* a, int32_t* result);

// Plays the music queued by play statements to its end (at the end of a run).
void playQueued(Context& c);

}  // namespace qm4::sound
