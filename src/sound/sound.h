// Sound: MML text parsed into timed MIDI events and played on the MIDI
// output by the current player, with the two recordings (a Standard MIDI
// File and a WAV rendering) taken from the player's clock.
//
// The parser and the player are pure code over `PlayerOutput`: the MIDI
// device and the sleep are behind it, so a test plays with a recording clock
// and never waits. The built-ins are the functions of runtime/qm4rt.h
// (qm4i_aOpenPlay16, qm4i_APlay_mml, qm4i_APlay_run, qm4i_play ..
// qm4i_play5) under the C face's qm4_ ones; a player handle is the record
// `qm4_player` below.
//
// A player value held by a program is the arena offset of a small record
// (a tag word and an index); the player itself lives here, out of the
// program's reach, and a value that is not a live player is refused.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace qm4::sound {

// ---------------------------------------------------------------------------
// Capacities, timing and event encoding.

inline constexpr int kTracks = 16;
inline constexpr int32_t kTicksPerWhole = 192;
inline constexpr int32_t kTicksPerQuarter = 48;
inline constexpr int32_t kDefaultNoteLength = 48;
inline constexpr int32_t kDefaultOctave = 4;
inline constexpr int32_t kDefaultVelocity = 63;
inline constexpr int32_t kDefaultTempo = 120;
inline constexpr int32_t kMaxStepTicks = 24;
inline constexpr double kMsPerTickAt1Bpm = 1250.0;  // a tick lasts this / tempo ms
// Events per track of the player that the play statements create.
inline constexpr int32_t kPlayStatementCapacity = 100000;
// An event is two words; a track's events are one block of the memory
// interface, whose sizes are 32-bit.
inline constexpr int32_t kEventBytes = 8;
inline constexpr int32_t kMaxCapacity = INT32_MAX / kEventBytes;

// Event kinds.
inline constexpr int32_t kWaitUntil = 1;
inline constexpr int32_t kMessage = 2;
inline constexpr int32_t kTempo = 4;

// Run states.
inline constexpr uint8_t kMayPlay = 1;
inline constexpr uint8_t kStopRequested = 2;

// Status bytes of the packed short messages the parser builds.
inline constexpr uint32_t kNoteOn = 0x90, kNoteOff = 0x80, kProgramChange = 0xC0;

// ---------------------------------------------------------------------------
// Tracks and players.

struct Track {
  int32_t* events = nullptr;  // `capacity` events of two words
  int32_t writeIndex = 0;     // words used
  int32_t timeCursor = 0;     // tick at which the next note or rest starts
  int32_t readIndex = 0;      // play position
  int32_t noteLength = kDefaultNoteLength;
  int32_t midiChannel = 0;
  int32_t octave = kDefaultOctave;
  int32_t velocity = kDefaultVelocity;
  uint8_t tieFlag = 0;
  uint8_t errorFlag = 0;  // the track takes no more text
};

// One step of the player's clock, handed to the output's sleep.
struct Step {
  int32_t ticks;      // how far the clock moves
  double msPerTick;   // the tempo during the step
  int64_t ms;         // ticks x msPerTick, truncated
};

// Where a player's messages and sleeps go: the MIDI device and the clock.
class PlayerOutput {
 public:
  virtual ~PlayerOutput() = default;
  virtual void open() {}                      // a player was created
  virtual void send(uint32_t message) = 0;    // a packed short message
  virtual void reset() = 0;                   // all notes and sounds off
  virtual void close() {}                     // the player was closed
  virtual void tempo(int32_t /*bpm*/) {}      // a tempo event took effect
  // Sleeps the step, returning early once `runState` is no longer kMayPlay.
  virtual void sleep(const Step& step, const std::atomic<uint8_t>& runState) = 0;
};

}  // namespace qm4::sound

// A player, the handle of the C face.
struct qm4_player {
  qm4::AMem0* mem = nullptr;
  qm4::sound::Track* tracks = nullptr;  // null once the player is closed
  int32_t trackCount = qm4::sound::kTracks;
  int32_t clock = 0;
  int32_t maxStep = qm4::sound::kMaxStepTicks;
  int32_t capacity = 0;
  double msPerTick = qm4::sound::kMsPerTickAt1Bpm / qm4::sound::kDefaultTempo;
  std::atomic<uint8_t> runState{qm4::sound::kMayPlay};
  qm4::sound::PlayerOutput* device = nullptr;
  int32_t record = 0;  // the arena record that programs hold, 0 for none
};

namespace qm4::sound {

using Player = ::qm4_player;

// APlay_open: allocates the tracks through `mem` and opens the output.
// False, with nothing allocated, when `capacity` is not positive or the
// event arrays cannot be allocated.
bool openPlayer(Player& p, AMem0* mem, int32_t capacity, PlayerOutput* device);
// APlay_close: releases the tracks, then resets and closes the output.
void closePlayer(Player& p);
// APlay_mml: appends the events of `text` to track `track`. A track outside
// 0 .. 15 or a closed player takes nothing; a text that would overflow the
// track stops at the last whole command with the track's errorFlag set.
void appendMml(Player& p, int32_t track, const char* text);
// APlay_run: plays every track to its end or until a stop request.
void runPlayer(Player& p);
// Asks a playing player to stop; safe from a signal handler.
inline void requestStop(Player& p) { p.runState.store(kStopRequested); }

// ---------------------------------------------------------------------------
// The recordings.

// A Standard MIDI File of every message the process's players sent, each at
// the total of the ticks slept before it. Kept in memory and written whole.
class MidiRecording {
 public:
  void message(uint32_t packed);
  void reset();                  // control change 123 on all 16 channels
  void tempo(int32_t bpm);       // a Set Tempo meta event
  void advance(int32_t ticks) { tick_ += ticks < 0 ? 0 : ticks; }
  int64_t tick() const { return tick_; }
  int32_t microsPerQuarter() const { return microsPerQuarter_; }
  // The whole file: format 0, one track, 48 ticks per quarter note.
  std::vector<uint8_t> file() const;

 private:
  void event(const uint8_t* bytes, size_t count);
  std::vector<uint8_t> track_;  // track chunk body without End of Track
  int64_t tick_ = 0;
  int64_t lastTick_ = 0;
  int32_t microsPerQuarter_ = 500000;
};

// The bytes of a WAV file of 16-bit interleaved stereo samples.
std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, int32_t sampleRate);

// Writes `bytes` to `path` as a fresh file (platform::writeFileFresh);
// false when it cannot.
bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes);

// ---------------------------------------------------------------------------
// The sound subsystem of a context.

// Settings for tests; the defaults are those of the program.
struct Options {
  // Replace the MIDI device; when `send` is set, no device is opened.
  std::function<void(uint32_t message)> send;
  std::function<void()> reset;
  // Replaces the real sleep.
  std::function<void(const Step& step, const std::atomic<uint8_t>& runState)> sleep;
  // The recordings; empty for none. They start from QM4_MIDI_FILE and
  // QM4_WAV_FILE.
  std::string midiFile;
  std::string wavFile;
};
void configure(Runtime& rt, Options options);

// The live player a value refers to, or nullptr when it refers to none.
Player* findPlayer(Runtime& rt, int32_t ref);

// Plays the music queued by play statements to its end (at the end of a run).
void playQueued(Runtime& rt);

}  // namespace qm4::sound
