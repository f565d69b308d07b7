// Fuzz target: MML texts appended to the tracks of a small player, which is
// then played against a clock that does not wait, into the MIDI recording;
// and the two file writers. No track may be written past its capacity (the
// event arrays are exactly that large, so the sanitizer sees any overrun),
// and the files must be consistent with what went in.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sound/sound.h"

namespace {

// Steps one input may play before it is stopped, as Ctrl+C would.
constexpr int kStepBudget = 20000;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "music check failed: %s\n", what);
  std::abort();
}

uint32_t be32(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
}

struct Recorder final : qm4::sound::PlayerOutput {
  qm4::sound::MidiRecording midi;
  qm4::sound::Player* player = nullptr;
  int steps = 0;
  void send(uint32_t m) override { midi.message(m); }
  void reset() override { midi.reset(); }
  void tempo(int32_t bpm) override { midi.tempo(bpm); }
  void sleep(const qm4::sound::Step& step, const std::atomic<uint8_t>&) override {
    if (step.ticks <= 0 || step.ticks > qm4::sound::kMaxStepTicks) fail("a step outside 1 .. 24 ticks");
    midi.advance(step.ticks);
    if (++steps >= kStepBudget) qm4::sound::requestStop(*player);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int32_t capacity = in.ConsumeIntegralInRange<int32_t>(1, 64);
  Recorder out;
  qm4::sound::Player p;
  if (!qm4::sound::openPlayer(p, qm4::defaultMemory(), capacity, &out)) fail("open");
  out.player = &p;
  while (in.remaining_bytes() > 0) {
    const int32_t track = in.ConsumeIntegralInRange<int32_t>(-1, 16);
    const std::string text = in.ConsumeRandomLengthString(256);
    qm4::sound::appendMml(p, track, text.c_str());
    for (int k = 0; k < qm4::sound::kTracks; ++k) {
      const qm4::sound::Track& t = p.tracks[k];
      if (t.writeIndex < 0 || t.writeIndex > 2 * capacity || t.writeIndex % 2 != 0) fail("writeIndex");
      if (t.midiChannel != k) fail("a track's channel changed");
    }
    if (in.ConsumeBool()) qm4::sound::runPlayer(p);
  }
  qm4::sound::runPlayer(p);

  const std::vector<uint8_t> f = out.midi.file();
  if (f.size() < 22 || be32(f, 0) != 0x4D546864 || be32(f, 14) != 0x4D54726B) fail("MIDI chunks");
  if (be32(f, 18) != f.size() - 22) fail("MIDI track length");
  if (f[f.size() - 3] != 0xFF || f[f.size() - 2] != 0x2F || f[f.size() - 1] != 0) fail("End of Track");

  std::vector<int16_t> samples(size_t(capacity) * 2);
  for (size_t i = 0; i < samples.size() && i < size; ++i) samples[i] = int16_t(data[i] * 257);
  const std::vector<uint8_t> w = qm4::sound::wavFile(samples, 44100);
  if (w.size() != 44 + samples.size() * 2) fail("WAV size");
  for (size_t i = 0; i < samples.size(); ++i) {
    if (int16_t(uint16_t(w[44 + 2 * i] | w[45 + 2 * i] << 8)) != samples[i]) fail("WAV sample");
  }
  qm4::sound::closePlayer(p);
  return 0;
}
