// MIDI output through the host's libraries, each loaded with dlopen the first
// time music plays: ALSA's sequencer (a port of a synthesiser that runs) and
// FluidSynth (a synthesiser in this process, live on the default audio output
// or rendering offline). A static program cannot load libraries, so there
// the output is silent and no renderer exists.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <fluidsynth.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/interrupt_ending.h"
#include "platform/midi.h"
#include "platform/platform.h"

namespace qm4::platform {

namespace {

// Turns packed MIDI messages into calls on whichever device the process can get, and explains on
// standard error when there is none. The first `systemMidiOutput` call tries a sequencer port,
// then a live FluidSynth, and wraps the winner in a `GuardedMidiOutput`; from then on each message
// passes the guard's lock, is taken apart by `decode` and goes to the library. The function tables
// `Alsa` and `Fluid` and the chosen output are created on first use and never destroyed. A table's
// pointers may be called only after its `lib.ok` has been seen true. Offline rendering shares the
// FluidSynth code but bypasses the guard and the process's output.
constexpr int kChannels = 16;
constexpr const char* kClientName = "QM4";
constexpr const char* kPortVariable = "ALSA_OUTPUT_PORTS";
constexpr const char* kSoundfonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
};
// Each retry comes after a sleep of 1 ms, so an event that never fits is given up after at least
// 20 ms.
constexpr int kSendRetries = 20;        // a full sequencer queue is retried this often
constexpr int kReleaseWaitMs = 1000;    // at the end, the last notes may ring this long
// An interrupted process waits this long for a message being sent to go out
// before it sends the reset.
constexpr int kSilenceWaitMs = kInterruptEndingMs / 2;
#ifdef QM4_STATIC
constexpr const char* kStaticSilentLine =
    "qm4: the music is silent: a static build has no MIDI output; QM4_MIDI_FILE records it";
#endif

// A packed short message taken apart.
struct ShortMessage {
  int kind;     // the status byte's upper half: 0x80 .. 0xE0, or 0 for none
  // Channels run from 0 to 15 and both data values from 0 to 127. Kinds 0xC0 and 0xD0 carry one
  // data byte, so `second` is not used for them.
  int channel;
  int first;
  int second;
};
// The message 0x643C90 gives kind 0x90, channel 0, first 0x3C = 60 and second 0x64 = 100: a
// note-on for key 60 at velocity 100. A status below 0x80 or from 0xF0 up gives kind 0, which both
// outputs ignore.
ShortMessage decode(uint32_t packed) {
  const int status = int(packed & 0xFF);
  if (status < 0x80 || status >= 0xF0) return {0, 0, 0, 0};
  return {status & 0xF0, status & 0x0F, int((packed >> 8) & 0x7F), int((packed >> 16) & 0x7F)};
}

// A shared library and its symbols; `ok` is false when any is missing.
class Library {
 public:
  explicit Library(const char* soname) {
#ifndef QM4_STATIC
    // RTLD_NOW resolves the library's functions here, so one that cannot be linked fails now with
    // a null handle and not in the middle of the music. RTLD_LOCAL keeps its names from resolving
    // symbols of libraries loaded later.
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
#else
    (void)soname;
#endif
  }
  // F is deduced from the pointer passed in, so the symbol takes the type the library's header
  // declares. A missing library or symbol leaves `fn` null and clears `ok`, which no later success
  // sets again; one check of `ok` after all the binds therefore covers them all.
  template <typename F>
  void bind(F*& fn, const char* name) {
#ifndef QM4_STATIC
    fn = handle_ ? reinterpret_cast<F*>(dlsym(handle_, name)) : nullptr;
#else
    (void)name;
    fn = nullptr;
#endif
    if (!fn) ok = false;
  }
  // Tells a library that is absent from one that loaded but lacks a symbol; `ok` is false in both
  // cases.
  bool loaded() const { return handle_ != nullptr; }
  // A symbol the library may lack, which leaves `ok` as it is.
  void* find(const char* name) const {
#ifndef QM4_STATIC
    return handle_ ? dlsym(handle_, name) : nullptr;
#else
    (void)name;
    return nullptr;
#endif
  }
  bool ok = true;

 private:
  // The tables keep raw function pointers into the library, which would dangle if it were ever
  // unloaded.
  void* handle_ = nullptr;  // kept open for the process
};

// ---------------------------------------------------------------------------
// ALSA.

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The members take only their types from the ALSA header: decltype does not evaluate its operand,
// so naming a function here needs no linking against the library. A new function needs both a
// member and a `bind` line; without the latter the pointer stays uninitialised and `ok` knows
// nothing of it.
struct Alsa {
  Library lib{"libasound.so.2"};
  decltype(&snd_lib_error_set_handler) setErrorHandler;
  decltype(&snd_seq_open) open;
  decltype(&snd_seq_close) close;
  decltype(&snd_seq_set_client_name) setClientName;
  decltype(&snd_seq_client_id) clientId;
  decltype(&snd_seq_create_simple_port) createSimplePort;
  decltype(&snd_seq_connect_to) connectTo;
  decltype(&snd_seq_event_output_direct) outputDirect;
  decltype(&snd_seq_client_info_malloc) clientInfoMalloc;
  decltype(&snd_seq_client_info_free) clientInfoFree;
  decltype(&snd_seq_client_info_set_client) clientInfoSetClient;
  decltype(&snd_seq_client_info_get_client) clientInfoGetClient;
  decltype(&snd_seq_client_info_get_name) clientInfoGetName;
  decltype(&snd_seq_query_next_client) queryNextClient;
  decltype(&snd_seq_port_info_malloc) portInfoMalloc;
  decltype(&snd_seq_port_info_free) portInfoFree;
  decltype(&snd_seq_port_info_set_client) portInfoSetClient;
  decltype(&snd_seq_port_info_set_port) portInfoSetPort;
  decltype(&snd_seq_port_info_get_port) portInfoGetPort;
  decltype(&snd_seq_port_info_get_name) portInfoGetName;
  decltype(&snd_seq_port_info_get_capability) portInfoGetCapability;
  decltype(&snd_seq_port_info_get_type) portInfoGetType;
  decltype(&snd_seq_query_next_port) queryNextPort;

  Alsa() {
    lib.bind(setErrorHandler, "snd_lib_error_set_handler");
    lib.bind(open, "snd_seq_open");
    lib.bind(close, "snd_seq_close");
    lib.bind(setClientName, "snd_seq_set_client_name");
    lib.bind(clientId, "snd_seq_client_id");
    lib.bind(createSimplePort, "snd_seq_create_simple_port");
    lib.bind(connectTo, "snd_seq_connect_to");
    lib.bind(outputDirect, "snd_seq_event_output_direct");
    lib.bind(clientInfoMalloc, "snd_seq_client_info_malloc");
    lib.bind(clientInfoFree, "snd_seq_client_info_free");
    lib.bind(clientInfoSetClient, "snd_seq_client_info_set_client");
    lib.bind(clientInfoGetClient, "snd_seq_client_info_get_client");
    lib.bind(clientInfoGetName, "snd_seq_client_info_get_name");
    lib.bind(queryNextClient, "snd_seq_query_next_client");
    lib.bind(portInfoMalloc, "snd_seq_port_info_malloc");
    lib.bind(portInfoFree, "snd_seq_port_info_free");
    lib.bind(portInfoSetClient, "snd_seq_port_info_set_client");
    lib.bind(portInfoSetPort, "snd_seq_port_info_set_port");
    lib.bind(portInfoGetPort, "snd_seq_port_info_get_port");
    lib.bind(portInfoGetName, "snd_seq_port_info_get_name");
    lib.bind(portInfoGetCapability, "snd_seq_port_info_get_capability");
    lib.bind(portInfoGetType, "snd_seq_port_info_get_type");
    lib.bind(queryNextPort, "snd_seq_query_next_port");
    // The handler is itself one of the bound pointers, so it may be called only when every symbol
    // was found.
    if (lib.ok) setErrorHandler(quietAlsa);
  }
};

// Loaded once; also silences ALSA's messages for FluidSynth's ALSA driver,
// which shares the library.
Alsa& alsa() {
  // Allocated and never deleted, so no destructor at exit can take the table away from outputs or
  // threads still using it.
  static Alsa* a = new Alsa;  // lives as long as the process
  return *a;
}

// Walks every client and, within each, every port. An empty list means that the info records could
// not be allocated or that nothing was found; to `openSequencer` both simply mean there is nothing
// to choose from.
std::vector<SequencerPort> listPorts(Alsa& a, snd_seq_t* seq) {
  std::vector<SequencerPort> ports;
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  if (a.clientInfoMalloc(&client) < 0) return ports;
  if (a.portInfoMalloc(&port) < 0) {
    a.clientInfoFree(client);
    return ports;
  }
  // Both bits are needed: write permission for the events and subscription permission for
  // `connectTo`. A port with only one of them is listed as not writable.
  constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
  constexpr unsigned kSynthTypes = SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_DIRECT_SAMPLE |
                                   SND_SEQ_PORT_TYPE_SAMPLE | SND_SEQ_PORT_TYPE_SYNTHESIZER;
  // The query looks for the next client above the number held in the record, so -1 makes it begin
  // at client 0. It then overwrites the record with what it found, which moves the loop on.
  a.clientInfoSetClient(client, -1);
  while (a.queryNextClient(seq, client) >= 0) {
    const int id = a.clientInfoGetClient(client);
    a.portInfoSetClient(port, id);
    // Started again at -1 for every client; otherwise the search would go on from the last port
    // number of the client before and skip lower ones.
    a.portInfoSetPort(port, -1);
    while (a.queryNextPort(seq, port) >= 0) {
      const unsigned caps = a.portInfoGetCapability(port);
      SequencerPort p;
      p.client = id;
      p.port = a.portInfoGetPort(port);
      // The names are copied into strings here because the records they are read from are
      // overwritten by the next query.
      p.clientName = a.clientInfoGetName(client);
      p.portName = a.portInfoGetName(port);
      p.writable = (caps & kWritable) == kWritable && !(caps & SND_SEQ_PORT_CAP_NO_EXPORT);
      p.synthesiser = (a.portInfoGetType(port) & kSynthTypes) != 0;
      ports.push_back(std::move(p));
    }
  }
  a.portInfoFree(port);
  a.clientInfoFree(client);
  return ports;
}

// Owns the sequencer handle and closes it when destroyed; closing also removes the client's port
// and its subscription.
class SequencerOutput final : public MidiOutput {
 public:
  SequencerOutput(Alsa& a, snd_seq_t* seq, int port) : a_(a), seq_(seq), port_(port) {}
  ~SequencerOutput() override { a_.close(seq_); }
  void send(uint32_t packed) override {
    const ShortMessage m = decode(packed);
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    switch (m.kind) {
      case 0x80: snd_seq_ev_set_noteoff(&ev, m.channel, m.first, m.second); break;
      case 0x90: snd_seq_ev_set_noteon(&ev, m.channel, m.first, m.second); break;
      case 0xA0: snd_seq_ev_set_keypress(&ev, m.channel, m.first, m.second); break;
      case 0xB0: snd_seq_ev_set_controller(&ev, m.channel, m.first, m.second); break;
      case 0xC0: snd_seq_ev_set_pgmchange(&ev, m.channel, m.first); break;
      case 0xD0: snd_seq_ev_set_chanpress(&ev, m.channel, m.first); break;
      // ALSA wants a signed bend around 0, while the message holds 14 bits around 8192. First 0
      // and second 64 give 64 * 128 - 8192 = 0, no bend; both at 127 give 16383 - 8192 = 8191, the
      // highest.
      case 0xE0: snd_seq_ev_set_pitchbend(&ev, m.channel, ((m.second << 7) | m.first) - 8192); break;
      default: return;
    }
    output(ev);
  }
  void reset() override {
    for (int ch = 0; ch < kChannels; ++ch) {
      // Notes off alone would let released notes ring on, and sounds off cuts those too. That
      // makes 32 events for the 16 channels, each with its own retries in `output`.
      for (int controller : {MIDI_CTL_ALL_NOTES_OFF, MIDI_CTL_ALL_SOUNDS_OFF}) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_controller(&ev, ch, controller, 0);
        output(ev);
      }
    }
  }

 private:
  // Direct to the subscribers, at once. The client does not block: a full
  // queue is retried a little, then the event is dropped; a port that went
  // away takes nothing and reports nothing.
  void output(snd_seq_event_t& ev) {
    // The event names no destination: it goes to whatever is subscribed to this port, which is the
    // connection `openSequencer` made. Marking it direct bypasses the timed queues, so it is
    // delivered at once.
    snd_seq_ev_set_source(&ev, port_);
    snd_seq_ev_set_subs(&ev);
    snd_seq_ev_set_direct(&ev);
    for (int attempt = 0; attempt < kSendRetries; ++attempt) {
      // Only a full queue is worth another try; success and every other error end the loop alike.
      // While it retries, the guard's lock stays held by the sending thread, and `silence` has to
      // wait for it.
      if (a_.outputDirect(seq_, &ev) != -EAGAIN) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  Alsa& a_;
  snd_seq_t* seq_;
  int port_;
};

// A sequencer port to send to, or nullptr.
std::unique_ptr<MidiOutput> openSequencer(std::string* describe) {
  Alsa& a = alsa();
  if (!a.lib.ok) return nullptr;
  snd_seq_t* seq = nullptr;
  if (a.open(&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0) return nullptr;
  // The own client number goes to `choosePort`, so that the music is not sent back to this
  // process.
  const int own = a.clientId(seq);
  const std::vector<SequencerPort> ports = listPorts(a, seq);
  const char* requested = std::getenv(kPortVariable);
  const int chosen = choosePort(ports, requested ? requested : "", own);
  if (chosen < 0) {
    // Nothing owns `seq` until the `SequencerOutput` at the end takes it, so each early return has
    // to close it.
    a.close(seq);
    return nullptr;
  }
  a.setClientName(seq, kClientName);
  // The port is a source: the read capabilities are what allow another port to be subscribed to
  // it.
  const int port = a.createSimplePort(seq, kClientName, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  const SequencerPort& target = ports[size_t(chosen)];
  if (port < 0 || a.connectTo(seq, port, target.client, target.port) < 0) {
    a.close(seq);
    return nullptr;
  }
  // Written only after the connection stands, so after a failure the caller's text is untouched.
  if (describe) {
    *describe = "ALSA port " + std::to_string(target.client) + ":" + std::to_string(target.port) +
                " (" + target.clientName + ")";
  }
  return std::make_unique<SequencerOutput>(a, seq, port);
}

// ---------------------------------------------------------------------------
// FluidSynth.

struct Fluid {
  // The same scheme as `Alsa`: types from the header, pointers from `bind`, and no call before
  // `lib.ok` is known to be true.
  Library lib{"libfluidsynth.so.3"};
  decltype(&fluid_set_log_function) setLogFunction;
  decltype(&new_fluid_settings) newSettings;
  decltype(&delete_fluid_settings) deleteSettings;
  decltype(&fluid_settings_setnum) setNum;
  decltype(&new_fluid_synth) newSynth;
  decltype(&delete_fluid_synth) deleteSynth;
  decltype(&new_fluid_audio_driver) newAudioDriver;
  decltype(&delete_fluid_audio_driver) deleteAudioDriver;
  decltype(&fluid_synth_sfload) sfload;
  decltype(&fluid_synth_noteon) noteOn;
  decltype(&fluid_synth_noteoff) noteOff;
  decltype(&fluid_synth_key_pressure) keyPressure;
  decltype(&fluid_synth_cc) cc;
  decltype(&fluid_synth_program_change) programChange;
  decltype(&fluid_synth_channel_pressure) channelPressure;
  decltype(&fluid_synth_pitch_bend) pitchBend;
  decltype(&fluid_synth_all_notes_off) allNotesOff;
  decltype(&fluid_synth_all_sounds_off) allSoundsOff;
  decltype(&fluid_synth_write_float) writeFloat;
  decltype(&fluid_synth_get_active_voice_count) activeVoices;

  Fluid() {
    alsa();  // its audio driver's ALSA messages are silenced too
    lib.bind(setLogFunction, "fluid_set_log_function");
    lib.bind(newSettings, "new_fluid_settings");
    lib.bind(deleteSettings, "delete_fluid_settings");
    lib.bind(setNum, "fluid_settings_setnum");
    lib.bind(newSynth, "new_fluid_synth");
    lib.bind(deleteSynth, "delete_fluid_synth");
    lib.bind(newAudioDriver, "new_fluid_audio_driver");
    lib.bind(deleteAudioDriver, "delete_fluid_audio_driver");
    lib.bind(sfload, "fluid_synth_sfload");
    lib.bind(noteOn, "fluid_synth_noteon");
    lib.bind(noteOff, "fluid_synth_noteoff");
    lib.bind(keyPressure, "fluid_synth_key_pressure");
    lib.bind(cc, "fluid_synth_cc");
    lib.bind(programChange, "fluid_synth_program_change");
    lib.bind(channelPressure, "fluid_synth_channel_pressure");
    lib.bind(pitchBend, "fluid_synth_pitch_bend");
    lib.bind(allNotesOff, "fluid_synth_all_notes_off");
    lib.bind(allSoundsOff, "fluid_synth_all_sounds_off");
    lib.bind(writeFloat, "fluid_synth_write_float");
    lib.bind(activeVoices, "fluid_synth_get_active_voice_count");
    if (lib.ok) {
      // A null function makes FluidSynth discard the messages of that level, so each level is set
      // in turn. Otherwise its warnings would mix with the program's own output.
      for (int level = 0; level < LAST_LOG_LEVEL; ++level) setLogFunction(level, nullptr, nullptr);
    }
  }
};

Fluid& fluid() {
  static Fluid* f = new Fluid;  // lives as long as the process
  return *f;
}

#ifndef QM4_STATIC
// Looks for the files without loading them, which is enough to word the message about silent
// music. It uses the same list as `loadSoundfont`, so both agree on where a soundfont may be.
bool soundfontExists() {
  for (const char* path : kSoundfonts) {
    if (isFile(path)) return true;
  }
  return false;
}
#endif

#if defined(__SANITIZE_THREAD__)
#define QM4_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QM4_THREAD_SANITIZER 1
#endif
#endif

bool loadSoundfont(Fluid& f, fluid_synth_t* synth) {
#ifdef QM4_THREAD_SANITIZER
  // Under ThreadSanitizer the soundfont loads on this thread alone: the
  // OpenMP workers the library would start are not instrumented, so their
  // own allocations would be reported as races.
  if (auto* threads = reinterpret_cast<void (*)(int)>(f.lib.find("omp_set_num_threads"))) threads(1);
#endif
  // The first file that loads wins, so the order of `kSoundfonts` is the order of preference. The
  // argument 1 makes the channels pick their presets anew from the font just loaded.
  for (const char* path : kSoundfonts) {
    if (f.sfload(synth, path, 1) != FLUID_FAILED) return true;
  }
  return false;
}

// Owns settings, synth and driver. `driver_` is null when rendering offline; then sound is made
// only when `render` is called.
class FluidSynth final : public MidiRenderer {
 public:
  FluidSynth(Fluid& f, fluid_settings_t* settings, fluid_synth_t* synth, fluid_audio_driver_t* driver)
      : f_(f), settings_(settings), synth_(synth), driver_(driver) {}
  // The driver goes first because its own thread pulls samples from the synth, and the settings go
  // last because the synth was built from them. A live output may hold its caller here for about a
  // second, in steps of 10 ms; it returns sooner once no voice sounds, and at once if none was
  // playing.
  ~FluidSynth() override {
    if (driver_) {
      // The last notes ring out before the sound ends.
      for (int waited = 0; waited < kReleaseWaitMs && sounding(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      f_.deleteAudioDriver(driver_);
    }
    f_.deleteSynth(synth_);
    f_.deleteSettings(settings_);
  }
  void send(uint32_t packed) override {
    const ShortMessage m = decode(packed);
    switch (m.kind) {
      case 0x80: f_.noteOff(synth_, m.channel, m.first); break;
      case 0x90: f_.noteOn(synth_, m.channel, m.first, m.second); break;
      case 0xA0: f_.keyPressure(synth_, m.channel, m.first, m.second); break;
      case 0xB0: f_.cc(synth_, m.channel, m.first, m.second); break;
      case 0xC0: f_.programChange(synth_, m.channel, m.first); break;
      case 0xD0: f_.channelPressure(synth_, m.channel, m.first); break;
      // FluidSynth takes the bend as the unsigned 14 bits, with 8192 for no bend, so nothing is
      // subtracted here as it is for ALSA.
      case 0xE0: f_.pitchBend(synth_, m.channel, (m.second << 7) | m.first); break;
      default: break;
    }
  }
  void reset() override {
    // Channel -1 stands for all channels, which replaces the loop the sequencer output needs.
    f_.allNotesOff(synth_, -1);
    f_.allSoundsOff(synth_, -1);
  }
  void render(float* stereo, int frames) override {
    // Left and right go to the same buffer at offsets 0 and 1, each with a step of 2: frame 3
    // lands in elements 6 and 7. The buffer must therefore hold 2 * `frames` floats.
    f_.writeFloat(synth_, frames, stereo, 0, 2, stereo, 1, 2);
  }
  // Voices in their release phase count too, so this stays true for a while after the last
  // note-off.
  bool sounding() override { return f_.activeVoices(synth_) > 0; }

 private:
  Fluid& f_;
  fluid_settings_t* settings_;
  fluid_synth_t* synth_;
  fluid_audio_driver_t* driver_;
};

// A FluidSynth, live on the default audio output or, without one, offline.
// The audio output is opened before the soundfont is loaded, so a machine
// without audio gives up at once. `missing`, when given, learns what failed.
std::unique_ptr<FluidSynth> openFluid(bool live, int sampleRate, std::string* error,
                                      MissingSound* missing = nullptr) {
  Fluid& f = fluid();
  if (!f.lib.ok) {
    if (missing) missing->library = true;
#ifdef QM4_STATIC
    if (error) *error = "a static build cannot load libfluidsynth";
#else
    if (error) *error = f.lib.loaded() ? "libfluidsynth lacks a function" : "libfluidsynth3 is not installed";
#endif
    return nullptr;
  }
  fluid_settings_t* settings = f.newSettings();
  if (!settings) return nullptr;
  // A rate of 0, which the live output passes, leaves the library's default in place.
  if (sampleRate > 0) f.setNum(settings, "synth.sample-rate", sampleRate);
  fluid_synth_t* synth = f.newSynth(settings);
  if (!synth) {
    f.deleteSettings(settings);
    return nullptr;
  }
  fluid_audio_driver_t* driver = nullptr;
  if (live) {
    driver = f.newAudioDriver(settings, synth);
    if (!driver) {
      f.deleteSynth(synth);
      f.deleteSettings(settings);
      if (error) *error = "no audio output";
      if (missing) missing->audio = true;
      return nullptr;
    }
  }
  // From here `out` owns all three objects, so a soundfont that fails to load needs no cleanup by
  // hand; the failures above must free what they have made.
  auto out = std::make_unique<FluidSynth>(f, settings, synth, driver);
  if (!loadSoundfont(f, synth)) {
    if (error) *error = "no General MIDI soundfont in /usr/share/sounds/sf2 (fluid-soundfont-gm)";
    if (missing) missing->soundfont = true;
    return nullptr;
  }
  return out;
}

// ---------------------------------------------------------------------------
// The process's output.

struct SystemOutput {
  // Whether a choice was attempted, not whether it succeeded: a null `output` with this set means
  // that there is no device or that it was closed.
  bool chosen = false;
  std::unique_ptr<GuardedMidiOutput> output;
  std::string description;
};
SystemOutput& systemOutput() {
  static SystemOutput* s = new SystemOutput;  // lives as long as the process
  return *s;
}

// Registered while a device is open.
void silenceSystemOutput() {
  if (GuardedMidiOutput* out = systemOutput().output.get()) out->silence(kSilenceWaitMs);
}

}  // namespace

// The lock is held for the whole call into the device, so a reset from another thread cannot fall
// in the middle of a message.
void GuardedMidiOutput::send(uint32_t message) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!silenced_) inner_->send(message);
}

void GuardedMidiOutput::reset() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!silenced_) inner_->reset();
}

bool GuardedMidiOutput::silence(int waitMs) {
  // On success the mutex is already held, which is why the guard below adopts it; locking it a
  // second time would deadlock.
  if (!lockWithin(lock_, waitMs)) return false;
  std::lock_guard<std::mutex> hold(lock_, std::adopt_lock);
  // Calls the device directly, since this class's own `reset` would take the lock again. A
  // repeated call finds `silenced_` set, sends nothing and still returns true.
  if (!silenced_) inner_->reset();
  silenced_ = true;
  return true;
}

MidiOutput* systemMidiOutput(std::string* describe) {
  SystemOutput& s = systemOutput();
  if (!s.chosen) {
    // Set before anything is tried, so a failure is remembered as well: later calls return nullptr
    // without probing the libraries or printing the line again.
    s.chosen = true;
    std::unique_ptr<MidiOutput> device = openSequencer(&s.description);
    MissingSound missing;
    if (!device) {
      device = openFluid(true, 0, nullptr, &missing);
      if (device) s.description = "FluidSynth on the default audio output";
    }
    if (device) {
      s.output = std::make_unique<GuardedMidiOutput>(std::move(device));
      // Registered only once `s.output` is in place, because the silencer looks there for the
      // device.
      setMidiSilencer(silenceSystemOutput);
    }
    if (!s.output) {
#ifdef QM4_STATIC
      const std::string line = kStaticSilentLine;
#else
      // Without the library or an audio output nothing told whether the
      // soundfont is there, and a WAV file needs it too.
      if (!missing.soundfont) missing.soundfont = !soundfontExists();
      const std::string line = silentMusicLine(missing);
#endif
      // What the program has printed so far goes out first, so that the line appears after it when
      // both streams share a terminal.
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    }
  }
  if (describe) *describe = s.description;
  return s.output.get();
}

void closeSystemMidiOutput() {
  SystemOutput& s = systemOutput();
  // Unregistered before the output is destroyed, so that an ending which begins later does not
  // call into a device being closed. `chosen` stays true, so a later `systemMidiOutput` returns
  // nullptr and opens nothing.
  setMidiSilencer(nullptr);
  s.output.reset();
}

// Names one cause, the library before the audio output before the soundfont, but asks for every
// package that is missing. With library and soundfont missing, the cause is the library and the
// install list holds both packages.
std::string silentMusicLine(const MissingSound& missing) {
  std::string line = "qm4: the music is silent: ";
  std::string install;
  if (missing.library) {
    line += "no synthesiser is running and the synthesiser library libfluidsynth3 is not installed";
    install = missing.soundfont ? "libfluidsynth3 fluid-soundfont-gm" : "libfluidsynth3";
  } else if (missing.audio) {
    line += "this machine has no audio device to play it on";
    if (missing.soundfont) install = "fluid-soundfont-gm";
  } else if (missing.soundfont) {
    line += "there is no General MIDI soundfont in /usr/share/sounds/sf2";
    install = "fluid-soundfont-gm";
  } else {
    // Reached when no flag is set, for instance when the synth could not be created although a
    // soundfont exists. Nothing is then suggested for installation.
    line += "no MIDI output could be opened";
  }
  if (!install.empty()) line += " (apt-get install " + install + ")";
  line += "; QM4_WAV_FILE=FILE.wav renders it into a file";
  // With only the audio output missing, rendering to a file works right away, hence "instead". If
  // the soundfont is missing too, the file has to wait for the package, and the other ending is
  // used.
  if (!missing.library && missing.audio && !missing.soundfont) line += " instead";
  else if (!install.empty()) line += " once that is installed";
  return line;
}

// Opens no audio driver, so it works on a machine without sound. Each call makes a separate synth
// that belongs to the caller.
std::unique_ptr<MidiRenderer> openMidiRenderer(int sampleRate, std::string* error) {
  return openFluid(false, sampleRate, error);
}

}  // namespace qm4::platform
