// Fuzz target: the MIDI recording fed hostile event lists, which no MML text
// makes: any 32-bit message (system and data bytes among them), resets,
// tempos of any value and gaps of any length, negative ones too. The file is
// read back by a reader of its own; it must be one whole format-0 track whose
// events are the channel messages, resets and tempos that were sent, in
// order, each at the tick it was sent at, and whose End of Track is at the
// last tick.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sound/sound.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "recording check failed: %s\n", what);
  std::abort();
}

constexpr int kMaxOperations = 4096;

struct Event {
  int64_t tick;
  std::vector<uint8_t> bytes;
  bool operator==(const Event&) const = default;
};

uint32_t be32(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
}

// The events of the file, gap fillers (empty text events) left out; the
// End of Track's tick goes to `end`.
std::vector<Event> readBack(const std::vector<uint8_t>& f, int64_t* end) {
  if (f.size() < 22 || be32(f, 0) != 0x4D546864 || be32(f, 4) != 6) fail("MThd");
  if (f[8] != 0 || f[9] != 0 || f[10] != 0 || f[11] != 1) fail("format 0 with one track");
  if ((f[12] << 8 | f[13]) != qm4::sound::kTicksPerQuarter) fail("division");
  if (be32(f, 14) != 0x4D54726B || be32(f, 18) != f.size() - 22) fail("MTrk length");
  std::vector<Event> events;
  size_t at = 22;
  int64_t tick = 0;
  auto need = [&](size_t n) {
    if (f.size() - at < n) fail("an event runs past the track");
  };
  for (;;) {
    uint32_t delta = 0;
    for (int k = 0;; ++k) {
      if (k == 4) fail("a delta of more than four bytes");
      need(1);
      uint8_t b = f[at++];
      delta = delta << 7 | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    tick += delta;
    need(1);
    const uint8_t status = f[at];
    if (status == 0xFF) {
      need(3);
      const uint8_t type = f[at + 1], length = f[at + 2];
      need(3 + size_t(length));
      std::vector<uint8_t> bytes(f.begin() + long(at), f.begin() + long(at + 3 + length));
      at += 3 + length;
      if (type == 0x2F && length == 0) {
        if (at != f.size()) fail("bytes after the End of Track");
        *end = tick;
        return events;
      }
      if (type == 0x01 && length == 0) continue;
      if (type != 0x51 || length != 3) fail("a meta event other than a tempo");
      events.push_back({tick, bytes});
    } else {
      if (status < 0x80 || status >= 0xF0) fail("an event without a channel status");
      const size_t n = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
      need(n);
      for (size_t k = 1; k < n; ++k) {
        if (f[at + k] & 0x80) fail("a data byte with its top bit set");
      }
      events.push_back({tick, std::vector<uint8_t>(f.begin() + long(at), f.begin() + long(at + n))});
      at += n;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  qm4::sound::MidiRecording midi;
  std::vector<Event> sent;
  int64_t tick = 0;
  for (int k = 0; k < kMaxOperations && in.remaining_bytes() > 0; ++k) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: {
        const uint32_t m = in.ConsumeIntegral<uint32_t>();
        midi.message(m);
        const uint8_t status = uint8_t(m), kind = status & 0xF0;
        if (status < 0x80 || status >= 0xF0) break;  // no channel message: nothing is kept
        std::vector<uint8_t> bytes{status, uint8_t(m >> 8 & 0x7F), uint8_t(m >> 16 & 0x7F)};
        if (kind == 0xC0 || kind == 0xD0) bytes.pop_back();
        sent.push_back({tick, bytes});
        break;
      }
      case 1:
        midi.reset();
        for (uint8_t ch = 0; ch < 16; ++ch) sent.push_back({tick, {uint8_t(0xB0 | ch), 123, 0}});
        break;
      case 2: {
        const int32_t bpm = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-2, 400)
                                             : in.ConsumeIntegral<int32_t>();
        midi.tempo(bpm);
        if (bpm <= 0) break;
        const int32_t micros = std::clamp(60000000 / bpm, 1, 0xFFFFFF);
        if (midi.microsPerQuarter() != micros) fail("the tempo kept");
        sent.push_back({tick, {0xFF, 0x51, 0x03, uint8_t(micros >> 16), uint8_t(micros >> 8),
                               uint8_t(micros)}});
        break;
      }
      default: {
        const int32_t ticks = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-24, 96)
                                               : in.ConsumeIntegral<int32_t>();
        midi.advance(ticks);
        if (ticks > 0) tick += ticks;
        if (midi.tick() != tick) fail("the recording's tick");
        break;
      }
    }
  }
  int64_t end = -1;
  if (readBack(midi.file(), &end) != sent) fail("the events read back differ from those sent");
  if (end != tick) fail("the End of Track is not at the last tick");
  return 0;
}
