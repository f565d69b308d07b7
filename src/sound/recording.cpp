// The recordings of the music: the Standard MIDI File of every message sent,
// the bytes of a WAV file, and writing a file whole so a reader never sees
// half of it.

#include <cstdio>
#include <initializer_list>

#include "platform/platform.h"
#include "sound/sound.h"

namespace qm4::sound {

namespace {

constexpr int32_t kMicrosPerMinute = 60000000;
constexpr int32_t kMaxMicrosPerQuarter = 0xFFFFFF;  // a Set Tempo holds 24 bits
constexpr int64_t kMaxDelta = 0x0FFFFFFF;           // four bytes of a variable-length number
constexpr int kChannels = 16;
constexpr uint8_t kAllNotesOff = 123;

// Byte by byte: GCC 12 at -O3 warns wrongly about inserting ranges here.
void putBytes(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) out.push_back(b);
}
void putBytes(std::vector<uint8_t>& out, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) out.push_back(bytes[i]);
}
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v);
}
void put16le(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32le(std::vector<uint8_t>& out, uint32_t v) {
  put16le(out, v);
  put16le(out, v >> 16);
}
void putVariable(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t bytes[4];
  int n = 0;
  do {
    bytes[n++] = uint8_t(v & 0x7F);
    v >>= 7;
  } while (v && n < 4);
  while (n-- > 0) out.push_back(uint8_t(bytes[n] | (n > 0 ? 0x80 : 0)));
}

}  // namespace

void MidiRecording::event(const uint8_t* bytes, size_t count) {
  int64_t delta = tick_ - lastTick_;
  // A gap too long for one delta is carried by empty text events.
  while (delta > kMaxDelta) {
    putVariable(track_, uint32_t(kMaxDelta));
    const uint8_t emptyText[] = {0xFF, 0x01, 0x00};
    putBytes(track_, emptyText, 3);
    delta -= kMaxDelta;
  }
  putVariable(track_, uint32_t(delta));
  putBytes(track_, bytes, count);
  lastTick_ = tick_;
}

void MidiRecording::message(uint32_t packed) {
  const uint8_t status = uint8_t(packed);
  // The parser only builds channel messages; anything else has no place here.
  if (status < 0x80 || status >= 0xF0) return;
  const uint8_t kind = status & 0xF0;
  const uint8_t bytes[3] = {status, uint8_t((packed >> 8) & 0x7F), uint8_t((packed >> 16) & 0x7F)};
  event(bytes, kind == 0xC0 || kind == 0xD0 ? 2 : 3);
}

void MidiRecording::reset() {
  for (int ch = 0; ch < kChannels; ++ch) {
    const uint8_t bytes[3] = {uint8_t(0xB0 | ch), kAllNotesOff, 0};
    event(bytes, 3);
  }
}

void MidiRecording::tempo(int32_t bpm) {
  if (bpm <= 0) return;
  int32_t micros = kMicrosPerMinute / bpm;
  if (micros > kMaxMicrosPerQuarter) micros = kMaxMicrosPerQuarter;
  if (micros < 1) micros = 1;
  microsPerQuarter_ = micros;
  const uint8_t bytes[6] = {0xFF, 0x51, 0x03, uint8_t(micros >> 16), uint8_t(micros >> 8),
                            uint8_t(micros)};
  event(bytes, 6);
}

std::vector<uint8_t> MidiRecording::file() const {
  std::vector<uint8_t> out;
  const uint8_t header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
  putBytes(out, header, sizeof header);
  put16(out, kTicksPerQuarter);
  // The End of Track comes at the current tick, so trailing rests count.
  std::vector<uint8_t> end;
  int64_t delta = tick_ - lastTick_;
  while (delta > kMaxDelta) {
    putVariable(end, uint32_t(kMaxDelta));
    putBytes(end, {0xFF, 0x01, 0x00});
    delta -= kMaxDelta;
  }
  putVariable(end, uint32_t(delta));
  putBytes(end, {0xFF, 0x2F, 0x00});
  putBytes(out, {'M', 'T', 'r', 'k'});
  put32(out, uint32_t(track_.size() + end.size()));
  putBytes(out, track_.data(), track_.size());
  putBytes(out, end.data(), end.size());
  return out;
}

std::vector<uint8_t> wavFile(const std::vector<int16_t>& samples, int32_t sampleRate) {
  constexpr uint32_t kChannelsStereo = 2, kBitsPerSample = 16;
  const uint32_t dataBytes = uint32_t(samples.size() * sizeof(int16_t));
  std::vector<uint8_t> out;
  out.reserve(44 + dataBytes);
  putBytes(out, {'R', 'I', 'F', 'F'});
  put32le(out, 36 + dataBytes);
  putBytes(out, {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32le(out, 16);
  put16le(out, 1);  // PCM
  put16le(out, kChannelsStereo);
  put32le(out, uint32_t(sampleRate));
  put32le(out, uint32_t(sampleRate) * kChannelsStereo * kBitsPerSample / 8);
  put16le(out, kChannelsStereo * kBitsPerSample / 8);
  put16le(out, kBitsPerSample);
  putBytes(out, {'d', 'a', 't', 'a'});
  put32le(out, dataBytes);
  for (int16_t s : samples) put16le(out, uint16_t(s));
  return out;
}

bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return platform::writeFileFresh(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), nullptr,
      {.durable = true});
}

}  // namespace qm4::sound
