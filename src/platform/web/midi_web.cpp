// MIDI output in the browser: the page's own synthesiser (synth.js) on the
// Web Audio output, which also keeps every message for the page's tests. A
// renderer into samples is the host's (FluidSynth) and has no web twin.
#include <emscripten.h>

#include "platform/interrupt_ending.h"
#include "platform/midi.h"
#include "platform/web/web.h"

EM_JS(void, qm4_js_midi, (int status, int data1, int data2), { QM4.midi(status, data1, data2); });
EM_JS(void, qm4_js_midi_reset, (), { QM4.midiReset(); });

namespace qm4::platform {

namespace {

class PageSynth final : public MidiOutput {
 public:
  void send(uint32_t message) override {
    qm4_js_midi(int(message & 0xff), int((message >> 8) & 0x7f), int((message >> 16) & 0x7f));
  }
  void reset() override { qm4_js_midi_reset(); }
};

GuardedMidiOutput* gOutput = nullptr;

}  // namespace

void GuardedMidiOutput::send(uint32_t message) {
  if (!silenced_) inner_->send(message);
}

void GuardedMidiOutput::reset() {
  if (!silenced_) inner_->reset();
}

bool GuardedMidiOutput::silence(int) {
  if (!silenced_) inner_->reset();
  silenced_ = true;
  return true;
}

MidiOutput* systemMidiOutput(std::string* describe) {
  if (!gOutput) {
    gOutput = new GuardedMidiOutput(std::make_unique<PageSynth>());
    setMidiSilencer([] { gOutput->silence(0); });
  }
  if (describe) *describe = "the page's synthesiser";
  return gOutput;
}

void closeSystemMidiOutput() {
  if (gOutput) gOutput->reset();
}

std::unique_ptr<MidiRenderer> openMidiRenderer(int, std::string* error) {
  if (error) *error = "not available in the browser";
  return nullptr;
}

void sleepWhile(int64_t milliseconds, const std::atomic<uint8_t>& state, uint8_t whileValue) {
  const double deadline = web::now() + double(milliseconds);
  for (double left = double(milliseconds); left > 0 && state.load() == whileValue;
       left = deadline - web::now())
    web::sleepFor(left < web::kPollMs ? left : web::kPollMs);
}

}  // namespace qm4::platform
