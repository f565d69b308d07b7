// Placeholder operations of the sound subsystem until it exists: each one
// stops the run with a line naming its built-in.
#include "sound/sound.h"

namespace qm4::sound {

#define QM4_UNAVAILABLE(fn, name) \
  bool fn(Context& c, const int32_t*, int32_t*) { return runError(c, "%s is not available yet", name); }
QM4_UNAVAILABLE(openPlay16, "aOpenPlay16")
QM4_UNAVAILABLE(playMml, "APlay_mml")
QM4_UNAVAILABLE(playRun, "APlay_run")
QM4_UNAVAILABLE(play0, "play")
QM4_UNAVAILABLE(play1, "play1")
QM4_UNAVAILABLE(play2, "play2")
QM4_UNAVAILABLE(play3, "play3")
QM4_UNAVAILABLE(play4, "play4")
QM4_UNAVAILABLE(play5, "play5")
#undef QM4_UNAVAILABLE

void playQueued(Context&) {}

}  // namespace qm4::sound
