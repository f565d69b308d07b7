// MIDI output on the host: the process's one output (an ALSA sequencer port,
// else an in-process FluidSynth on the default audio output, else none), an
// offline FluidSynth that renders into a sample buffer, and the choice of a
// sequencer port as a pure function of the ports there are. The libraries are
// loaded the first time they are needed, so a process that plays no music
// never maps them; their own log messages are silenced.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qm4::platform {

// Sends packed short messages (status byte in bits 0 to 7, data bytes from
// bit 8 and bit 16), decoded, with the data bytes masked to 7 bits.
class MidiOutput {
 public:
  virtual ~MidiOutput() = default;
  virtual void send(uint32_t message) = 0;
  // All notes off and all sound off on the 16 channels.
  virtual void reset() = 0;
};

// A MIDI output used under a lock of its own, so that another thread can
// silence it whatever the thread that plays is doing: `silence` waits at
// most `waitMs` for the lock, sends the reset and drops every message after
// it; false when the lock could not be had. The process's output is one,
// silenced when an unhandled Ctrl+C ends the process.
class GuardedMidiOutput final : public MidiOutput {
 public:
  explicit GuardedMidiOutput(std::unique_ptr<MidiOutput> inner) : inner_(std::move(inner)) {}
  void send(uint32_t message) override;
  void reset() override;
  bool silence(int waitMs);

 private:
  std::mutex lock_;
  bool silenced_ = false;
  std::unique_ptr<MidiOutput> inner_;
};

// The process's MIDI output, chosen and opened on the first call and kept
// for the process; nullptr when there is none, after one line on standard
// error (once per process), silentMusicLine's, saying why the music is
// silent. `describe`, when given, receives what was chosen.
MidiOutput* systemMidiOutput(std::string* describe = nullptr);
// Silences and closes the output, if one was opened (at the end of the process).
void closeSystemMidiOutput();

// What was missing when no MIDI output could be had: no sequencer port took
// the music, and the synthesiser in this process could not start.
struct MissingSound {
  bool library = false;    // libfluidsynth cannot be loaded
  bool audio = false;      // it has no audio output to play on
  bool soundfont = false;  // there is no General MIDI soundfont
};
// The line that says so: the cause, what to install only for what is
// missing, and QM4_WAV_FILE, which renders the music without any device.
std::string silentMusicLine(const MissingSound& missing);

// A synthesiser without an audio driver: messages go in, and `render` makes
// the next frames of interleaved stereo samples, full scale at -1 and 1 (a
// loud chord may pass it; the caller scales).
class MidiRenderer : public MidiOutput {
 public:
  virtual void render(float* stereo, int frames) = 0;
  // True while any voice still sounds.
  virtual bool sounding() = 0;
};
// Opens one at `sampleRate` with the General MIDI soundfont; nullptr, with
// the reason in `error`, when the library or the soundfont is missing.
std::unique_ptr<MidiRenderer> openMidiRenderer(int sampleRate, std::string* error);

// A port of the ALSA sequencer as the choice sees it.
struct SequencerPort {
  int client = 0;
  int port = 0;
  std::string clientName;
  std::string portName;
  bool writable = false;     // accepts writes and write subscriptions, and may be routed
  bool synthesiser = false;  // its type says it makes sound
};

// The index in `ports` of the port to send to, or -1 for none: the first
// entry of `requested` (ALSA_OUTPUT_PORTS: "client:port", the client by
// number or by name, the port 0 when left out) when it names a port of the
// list; otherwise the first writable port that is neither a "Midi Through"
// port, nor the system client's, nor one of `ownClient`, a synthesiser
// before any other.
int choosePort(const std::vector<SequencerPort>& ports, std::string_view requested, int ownClient);

// Sleeps `milliseconds` on the monotonic clock, returning early once `state`
// no longer holds `whileValue` (it is looked at every few milliseconds).
void sleepWhile(int64_t milliseconds, const std::atomic<uint8_t>& state, uint8_t whileValue);

}  // namespace qm4::platform
