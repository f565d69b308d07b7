// The sound subsystem of a context: the players and the current player, the
// process's output (the MIDI device and the two recordings), and the sound
// built-ins with the play statements.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/midi.h"
#include "platform/platform.h"
#include "sound/sound.h"

namespace qm4::sound {

namespace {

// The tag of the arena record a program's player value points at.
constexpr uint32_t kRecordTag = 0x594c5041;  // "APLY"

constexpr const char* kMidiFileVariable = "QM4_MIDI_FILE";
constexpr const char* kWavFileVariable = "QM4_WAV_FILE";
constexpr int32_t kSampleRate = 44100;
constexpr int kRenderBlockFrames = 64;
constexpr int64_t kReleaseLimitFrames = 2 * kSampleRate;  // the last notes ring at most 2 s
constexpr int64_t kWavLimitFrames = int64_t{600} * kSampleRate;  // ten minutes are rendered
// A piece whose loudest sample stays below this is silent throughout.
constexpr float kSilentPeak = 2.0f / 32768;
// The WAV file is normalised: its loudest sample is put at -3 dBFS, so every
// piece plays at the level of other music files and none clips. A piece
// that is silent throughout is left as it is.
constexpr double kWavPeak = 0.70794578438413791;  // 10^(-3/20)
constexpr double kFullScale = 32767;
constexpr int kQuietFrames = kSampleRate / 10;  // silence this long ends a release
constexpr int32_t kStartTempoMicros = 500000;  // tempo 120 in a MIDI file
// At the end on Ctrl+C, the recording waits this long for the player to
// finish what it is doing.
constexpr int kEndingWaitMs = 200;

const char* variable(const char* name) {
  const char* value = platform::environment(name);
  return value ? value : "";
}

void warn(const char* format, const char* a, const char* b = "") {
  std::fflush(stdout);
  std::fprintf(stderr, format, a, b);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The players' output: the recordings first, then the synthesiser that
// renders the WAV file or, without that file, the live MIDI device. It is
// used under a lock, so that the end on Ctrl+C can close the recording from
// another thread; after that it takes nothing more.
class Output final : public PlayerOutput {
 public:
  Options options;

  void open() override {
    std::lock_guard<std::mutex> hold(lock_);
    opened_ = true;
    // A new player starts at tempo 120, whatever the last one ended with.
    if (!ended_ && !options.midiFile.empty() && midi_.microsPerQuarter() != kStartTempoMicros)
      midi_.tempo(kDefaultTempo);
  }
  void send(uint32_t message) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (ended_) return;
    if (!options.midiFile.empty()) midi_.message(message);
    if (platform::MidiOutput* out = device()) out->send(message);
    else if (options.send) options.send(message);
  }
  void reset() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (ended_) return;
    if (!options.midiFile.empty()) midi_.reset();
    if (platform::MidiOutput* out = device(false)) out->reset();
    else if (options.reset) options.reset();
  }
  void tempo(int32_t bpm) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!ended_ && !options.midiFile.empty()) midi_.tempo(bpm);
  }
  void sleep(const Step& step, const std::atomic<uint8_t>& runState) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      midi_.advance(step.ticks);
      elapsedMs_ += static_cast<long double>(step.ticks) * step.msPerTick;
    }
    if (options.sleep) options.sleep(step, runState);
    else platform::programSleepWhile(step.ms, runState, kMayPlay);
  }

  // The process ends on Ctrl+C, SIGTERM or SIGHUP: the MIDI recording ends
  // with the reset and is written, and the WAV recording with what sounded
  // up to now, unless the player holds the output too long (the device is
  // reset by the platform in any case). Nothing is played or written after.
  void end() {
    if (!platform::lockWithin(lock_, kEndingWaitMs)) return;
    std::lock_guard<std::mutex> hold(lock_, std::adopt_lock);
    if (ended_) return;
    ended_ = true;
    if (!options.midiFile.empty() && opened_) {
      midi_.reset();
      replaceFile(options.midiFile, midi_.file());
    }
    if (renderer_) {
      renderUntil(framesDue());
      replaceFile(options.wavFile, wavFile(normalised(), kSampleRate));
    }
  }

  // At the end of a piece: both recordings are written whole.
  void finish() {
    std::lock_guard<std::mutex> hold(lock_);
    if (ended_) return;
    if (!options.midiFile.empty() && !replaceFile(options.midiFile, midi_.file()) && !midiWarned_) {
      midiWarned_ = true;
      warn("qm4: cannot write %s %s", kMidiFileVariable, options.midiFile.c_str());
    }
    if (!options.wavFile.empty()) device();  // a piece of rests is rendered too
    if (renderer_) {
      renderUntil(framesDue());
      // The release of the last notes, until they are silent.
      int64_t tail = 0;
      while (tail < kReleaseLimitFrames && (renderer_->sounding() || !quietBlock()) &&
             renderBlock(kRenderBlockFrames)) {
        tail += kRenderBlockFrames;
      }
      tailFrames_ += tail;
      if (!replaceFile(options.wavFile, wavFile(normalised(), kSampleRate)) && !wavWarned_) {
        wavWarned_ = true;
        warn("qm4: cannot write %s %s", kWavFileVariable, options.wavFile.c_str());
      }
    }
  }

 private:
  // The device of the messages, opened the first time one is sent; nullptr
  // when a test takes them or none exists.
  platform::MidiOutput* device(bool openNow = true) {
    if (!options.wavFile.empty()) {
      if (!rendererTried_ && openNow) {
        rendererTried_ = true;
        std::string error;
        renderer_ = platform::openMidiRenderer(kSampleRate, &error);
        if (!renderer_) warn("qm4: cannot render %s: %s", kWavFileVariable, error.c_str());
      }
      if (renderer_) renderUntil(framesDue());
      return renderer_.get();
    }
    if (options.send) return nullptr;
    if (!liveTried_ && openNow) {
      liveTried_ = true;
      live_ = platform::systemMidiOutput();
    }
    return live_;
  }

  int64_t framesDue() const {
    return std::llround(static_cast<double>(elapsedMs_ * kSampleRate / 1000)) + tailFrames_;
  }
  bool renderBlock(int frames) {
    if (int64_t(samples_.size() / 2) + frames > kWavLimitFrames) {
      if (!limitWarned_) {
        limitWarned_ = true;
        warn("qm4: %s holds the first ten minutes only%s", kWavFileVariable);
      }
      return false;
    }
    size_t at = samples_.size();
    samples_.resize(at + size_t(frames) * 2);
    renderer_->render(samples_.data() + at, frames);
    for (size_t i = at; i < samples_.size(); ++i) peak_ = std::max(peak_, std::fabs(samples_[i]));
    return true;
  }
  // The samples rendered so far at the level of the file.
  std::vector<int16_t> normalised() const {
    const double gain = peak_ > kSilentPeak ? kWavPeak / peak_ : 1.0;
    std::vector<int16_t> out(samples_.size());
    for (size_t i = 0; i < samples_.size(); ++i) {
      const double v = std::clamp(double(samples_[i]) * gain, -1.0, 1.0);
      out[i] = int16_t(std::lround(v * kFullScale));
    }
    return out;
  }
  // True when the last frames rendered are silent at the level of the file:
  // below one step of its 16-bit samples once normalised.
  bool quietBlock() const {
    const float quiet = float(std::max(peak_, kSilentPeak) / kWavPeak / kFullScale);
    const size_t window = size_t(kQuietFrames) * 2;
    size_t n = samples_.size() < window ? samples_.size() : window;
    for (size_t i = samples_.size() - n; i < samples_.size(); ++i) {
      if (samples_[i] > quiet || samples_[i] < -quiet) return false;
    }
    return true;
  }
  void renderUntil(int64_t frames) {
    int64_t have = int64_t(samples_.size() / 2);
    while (have < frames) {
      int n = int(frames - have < kRenderBlockFrames ? frames - have : kRenderBlockFrames);
      if (!renderBlock(n)) return;
      have += n;
    }
  }

  std::mutex lock_;
  bool ended_ = false;
  bool opened_ = false;  // a player was made
  MidiRecording midi_;
  bool midiWarned_ = false;
  long double elapsedMs_ = 0;  // the players' time, the sum of their steps
  int64_t tailFrames_ = 0;     // frames of releases rendered at the ends of pieces
  std::unique_ptr<platform::MidiRenderer> renderer_;
  bool rendererTried_ = false;
  bool wavWarned_ = false;
  bool limitWarned_ = false;
  std::vector<float> samples_;  // as rendered, before the normalisation
  float peak_ = 0;              // the loudest of them
  platform::MidiOutput* live_ = nullptr;
  bool liveTried_ = false;
};

struct SoundSystem final : Device {
  Output output;
  std::vector<std::unique_ptr<Player>> players;  // by record index; never removed
  std::atomic<Player*> current{nullptr};
};

void stopCurrent(Runtime& c) {
  auto* s = static_cast<SoundSystem*>(c.sound.get());
  if (!s) return;
  if (Player* p = s->current.load()) requestStop(*p);
}

void endMusic(Runtime& c) {
  if (auto* s = static_cast<SoundSystem*>(c.sound.get())) s->output.end();
}

SoundSystem& soundSystem(Runtime& c) {
  if (!c.sound) {
    auto s = std::make_unique<SoundSystem>();
    s->output.options.midiFile = variable(kMidiFileVariable);
    s->output.options.wavFile = variable(kWavFileVariable);
    c.sound = std::move(s);
    c.stopPlayer = stopCurrent;
    c.silenceMusic = endMusic;
    c.playQueuedMusic = playQueued;
    // The last notes of a live synthesiser ring out, then the device closes.
    c.exitHooks.push_back([](Runtime&) { platform::closeSystemMidiOutput(); });
  }
  return *static_cast<SoundSystem*>(c.sound.get());
}

Player* currentPlayer(Runtime& c) { return soundSystem(c).current.load(); }

// Closes the current player and makes a new one current; false after a message.
bool createPlayer(Runtime& c, int32_t capacity, const char* name) {
  SoundSystem& s = soundSystem(c);
  if (Player* old = s.current.exchange(nullptr)) closePlayer(*old);
  c.currentPlayer = 0;
  if (capacity <= 0) return runError(c, "%s: the capacity %d is not positive", name, capacity);
  auto p = std::make_unique<Player>();
  AMem0* mem = c.runtime.mem ? c.runtime.mem : defaultMemory();
  uint32_t ref = c.arena.allocateRecord(kRecordTag, int32_t(s.players.size()));
  if (ref == 0 || !openPlayer(*p, mem, capacity, &s.output))
    return runError(c, "%s: no memory for 16 tracks of %d events", name, capacity);
  p->record = int32_t(ref);
  s.players.push_back(std::move(p));
  s.current.store(s.players.back().get());
  c.currentPlayer = int32_t(ref);
  return true;
}

bool playStep(Runtime& c, int32_t track, const char* mml, const char* name) {
  if (!c.musicQueued) {
    if (!createPlayer(c, kPlayStatementCapacity, name)) return false;
    c.musicQueued = true;
  }
  if (Player* p = currentPlayer(c)) appendMml(*p, track, mml ? mml : "(null)");
  return true;
}

}  // namespace

void configure(Runtime& c, Options options) { soundSystem(c).output.options = std::move(options); }

Player* findPlayer(Runtime& c, int32_t ref) {
  int32_t index = c.arena.recordIndex(uint32_t(ref), kRecordTag);
  if (index < 0 || !c.sound) return nullptr;
  SoundSystem& s = soundSystem(c);
  if (size_t(index) >= s.players.size()) return nullptr;
  Player* p = s.players[size_t(index)].get();
  // A record left by a player that could not be made names no player.
  return p->record == ref && p->tracks ? p : nullptr;
}

void playQueued(Runtime& c) {
  Player* p = currentPlayer(c);
  if (!p || !p->tracks) return;
  runPlayer(*p);
  soundSystem(c).output.finish();
}

}  // namespace qm4::sound

// ---------------------------------------------------------------------------
// Built-ins and the handles of the C face.

using namespace qm4;
using namespace qm4::sound;

extern "C" {

qm4_player* qm4rt_playerArgument(qm4rt* rt, int32_t value, const char* builtin) {
  Player* p = findPlayer(*rt, value);
  if (!p) runError(*rt, "%s: %d is not a player, or one that was replaced", builtin, value);
  return p;
}

int32_t qm4rt_playerValue(const qm4_player* p) { return p ? p->record : 0; }

qm4_player* qm4i_aOpenPlay16(qm4rt* rt, int32_t capacity) {
  if (!createPlayer(*rt, capacity, "aOpenPlay16")) return nullptr;
  return currentPlayer(*rt);
}

void qm4i_APlay_mml(qm4rt*, qm4_player* p, int32_t channel, const char* mml) {
  appendMml(*p, channel, mml ? mml : "(null)");
}

void qm4i_APlay_run(qm4rt* rt, qm4_player* p) {
  runPlayer(*p);
  soundSystem(*rt).output.finish();
}

void qm4i_play(qm4rt* rt, const char* mml) { playStep(*rt, 0, mml, "play"); }
void qm4i_play1(qm4rt* rt, const char* mml) { playStep(*rt, 1, mml, "play1"); }
void qm4i_play2(qm4rt* rt, const char* mml) { playStep(*rt, 2, mml, "play2"); }
void qm4i_play3(qm4rt* rt, const char* mml) { playStep(*rt, 3, mml, "play3"); }
void qm4i_play4(qm4rt* rt, const char* mml) { playStep(*rt, 4, mml, "play4"); }
void qm4i_play5(qm4rt* rt, const char* mml) { playStep(*rt, 5, mml, "play5"); }

}  // extern "C"
