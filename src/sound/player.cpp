// The MIDI player: opening and closing players, and playing their 16 tracks
// together against the player's tick clock.
#include <new>

#include "sound/sound.h"

namespace qm4::sound {

bool openPlayer(Player& p, AMem0* mem, int32_t capacity, PlayerOutput* device) {
  // The upper bound keeps capacity * kEventBytes within 32 bits.
  if (capacity <= 0 || capacity > kMaxCapacity) return false;
  const int32_t tableBytes = int32_t(sizeof(Track) * kTracks);
  auto* tracks = static_cast<Track*>(memAlloc(mem, tableBytes));
  if (!tracks) return false;
  for (int k = 0; k < kTracks; ++k) {
    new (&tracks[k]) Track;
    tracks[k].midiChannel = k;
    tracks[k].events = static_cast<int32_t*>(memAlloc(mem, capacity * kEventBytes));
    if (!tracks[k].events) {
      // Undoes the arrays made so far. The player's fields are set only after all allocations
      // succeed, so a failure leaves it unchanged.
      for (int j = 0; j < k; ++j) memFree(mem, capacity * kEventBytes, tracks[j].events);
      memFree(mem, tableBytes, tracks);
      return false;
    }
  }
  p.mem = mem;
  p.tracks = tracks;
  p.device = device;
  if (device) device->open();
  p.trackCount = kTracks;
  p.clock = 0;
  p.maxStep = kMaxStepTicks;
  // At tempo 120 a tick lasts 1250 / 120, about 10.42 ms.
  p.msPerTick = kMsPerTickAt1Bpm / kDefaultTempo;
  p.runState.store(kMayPlay);
  p.capacity = capacity;
  return true;
}

void closePlayer(Player& p) {
  // Null tracks mark a closed player, so a second close does nothing.
  if (!p.tracks) return;
  for (int k = 0; k < kTracks; ++k) memFree(p.mem, p.capacity * kEventBytes, p.tracks[k].events);
  memFree(p.mem, int32_t(sizeof(Track) * kTracks), p.tracks);
  p.tracks = nullptr;
  if (p.device) {
    p.device->reset();
    p.device->close();
  }
}

void runPlayer(Player& p) {
  if (!p.tracks || !p.device) return;
  PlayerOutput& out = *p.device;
  // Nothing here sets the state back, so a stopped player sends no more notes on later runs.
  if (p.runState.load() == kStopRequested) {
    out.reset();
    return;
  }
  for (;;) {
    // Collects the earliest pending wait over the tracks; INT32_MAX means that no track is
    // waiting.
    int32_t next = INT32_MAX;
    for (int k = 0; k < p.trackCount; ++k) {
      Track& t = p.tracks[k];
      while (t.readIndex < t.writeIndex) {
        const int32_t kind = t.events[t.readIndex];
        const int32_t value = t.events[t.readIndex + 1];
        // The read position stays on a wait still ahead, to be tested again after the clock moves;
        // one already reached is passed over.
        if (kind == kWaitUntil && value > p.clock) {
          if (value < next) next = value;
          break;
        }
        if (kind == kMessage) {
          // Tracks due at the same tick send in track order.
          out.send(uint32_t(value));
        } else if (kind == kTempo && value > 0) {
          // A tempo of 0 or less would stop time or run it backwards.
          p.msPerTick = kMsPerTickAt1Bpm / value;
          out.tempo(value);
        }
        t.readIndex += 2;
      }
    }
    if (next == INT32_MAX) return;
    // A wait 48 ticks away is slept as two steps of 24, and the stop request is checked after
    // each. The 64-bit sum avoids overflow late in the clock's range.
    if (int64_t(next) > int64_t(p.clock) + p.maxStep) next = p.clock + p.maxStep;
    const int32_t ticks = next - p.clock;
    // The product keeps a 64-bit significand before it is truncated, so 24
    // ticks at tempo 120 are 249 ms, not 250.
    const long double ms = static_cast<long double>(ticks) * p.msPerTick;
    out.sleep(Step{ticks, p.msPerTick, static_cast<int64_t>(ms)}, p.runState);
    // The clock takes the full step even when the sleep returned early.
    p.clock = next;
    if (p.runState.load() != kMayPlay) {
      out.reset();
      return;
    }
  }
}

}  // namespace qm4::sound
