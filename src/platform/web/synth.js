// A small General MIDI synthesiser on Web Audio: 16 channels, each General
// MIDI family of programs (eight programs each) a timbre of its own (wave,
// envelope, filter, a second detuned oscillator for some), velocity as
// loudness, channel volume (7) and expression (11), and the percussion
// channel 10 (index 9) as filtered noise and pitched thumps. It works on any
// AudioContext, an OfflineAudioContext included (the tests render with one).
"use strict";

// One line per family, programs 0-7, 8-15, ...: wave, attack, decay (seconds),
// sustain level, release, low-pass cutoff as a multiple of the note's
// frequency (0: none), second oscillator detune in cents (0: none), level.
var QM4_TIMBRES = [
  ["triangle", 0.002, 0.8, 0.15, 0.3, 0, 0, 0.9],   // piano
  ["sine", 0.001, 0.4, 0.0, 0.3, 0, 0, 0.8],        // chromatic percussion
  ["square", 0.01, 0.1, 0.8, 0.08, 4, 0, 0.35],     // organ
  ["sawtooth", 0.002, 0.5, 0.1, 0.2, 3, 0, 0.5],    // guitar
  ["triangle", 0.005, 0.3, 0.5, 0.1, 0, 0, 1.0],    // bass
  ["sawtooth", 0.08, 0.2, 0.8, 0.3, 3, 6, 0.35],    // strings
  ["sawtooth", 0.15, 0.3, 0.8, 0.4, 2, 8, 0.3],     // ensemble
  ["square", 0.03, 0.1, 0.8, 0.1, 3, 0, 0.35],      // brass
  ["square", 0.03, 0.1, 0.8, 0.1, 2, 0, 0.3],       // reed
  ["sine", 0.04, 0.1, 0.9, 0.15, 0, 0, 0.8],        // pipe
  ["sawtooth", 0.005, 0.1, 0.8, 0.1, 6, 0, 0.35],   // synth lead
  ["sawtooth", 0.3, 0.5, 0.7, 0.8, 2, 10, 0.3],     // synth pad
  ["square", 0.01, 0.6, 0.3, 0.5, 5, 12, 0.3],      // synth effects
  ["triangle", 0.002, 0.6, 0.2, 0.3, 0, 0, 0.8],    // ethnic
  ["sine", 0.001, 0.2, 0.0, 0.1, 0, 0, 0.9],        // percussive
  ["sawtooth", 0.2, 0.5, 0.5, 0.5, 1, 30, 0.25]     // sound effects
];

function QM4Synth(context, destination) {
  this.ctx = context;
  this.out = context.createGain();
  this.out.gain.value = 0.25;
  this.out.connect(destination);
  this.channels = [];
  for (var k = 0; k < 16; k++) this.channels.push({ program: 0, volume: 100, expression: 127 });
  this.voices = {};  // channel * 128 + note -> voice
  var frames = context.sampleRate;
  this.noise = context.createBuffer(1, frames, context.sampleRate);
  var data = this.noise.getChannelData(0), seed = 22222;
  for (var i = 0; i < frames; i++) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    data[i] = seed / 0x3fffffff - 1;
  }
}

// One short MIDI message at time `when` of the context.
QM4Synth.prototype.message = function (status, data1, data2, when) {
  var kind = status & 0xf0, channel = status & 15;
  if (kind === 0x90 && data2 > 0) this.noteOn(channel, data1, data2, when);
  else if (kind === 0x80 || kind === 0x90) this.noteOff(channel, data1, when);
  else if (kind === 0xc0) this.channels[channel].program = data1;
  else if (kind === 0xb0) {
    if (data1 === 7) this.channels[channel].volume = data2;
    else if (data1 === 11) this.channels[channel].expression = data2;
    else if (data1 === 120 || data1 === 123) this.allOff(channel, when);
  }
};

QM4Synth.prototype.noteOn = function (channel, note, velocity, when) {
  this.noteOff(channel, note, when);
  var c = this.channels[channel];
  var level = (velocity / 127) * (c.volume / 127) * (c.expression / 127);
  if (level <= 0) return;
  var voice = channel === 9 ? this.drum(note, level, when) : this.tone(c.program, note, level, when);
  if (voice) this.voices[channel * 128 + note] = voice;
};

QM4Synth.prototype.tone = function (program, note, level, when) {
  var t = QM4_TIMBRES[(program >> 3) & 15];
  var ctx = this.ctx, frequency = 440 * Math.pow(2, (note - 69) / 12);
  var gain = ctx.createGain(), peak = level * t[7];
  gain.gain.setValueAtTime(0, when);
  gain.gain.linearRampToValueAtTime(peak, when + t[1]);
  gain.gain.setTargetAtTime(peak * t[3], when + t[1], t[2] / 3 + 0.001);
  var end = gain;
  if (t[5] > 0) {
    var filter = ctx.createBiquadFilter();
    filter.type = "lowpass";
    filter.frequency.value = Math.min(frequency * t[5] + 200, ctx.sampleRate / 2 - 1);
    filter.connect(gain);
    end = filter;
  }
  gain.connect(this.out);
  var oscillators = [];
  var add = function (detune) {
    var o = ctx.createOscillator();
    o.type = t[0];
    o.frequency.value = frequency;
    o.detune.value = detune;
    o.connect(end);
    o.start(when);
    oscillators.push(o);
  };
  add(0);
  if (t[6]) add(t[6]);
  return { gain: gain, sources: oscillators, release: t[4], level: peak };
};

QM4Synth.prototype.drum = function (note, level, when) {
  var ctx = this.ctx, gain = ctx.createGain();
  var low = note <= 40;  // bass drums and low toms thump; the rest hiss
  var length = low ? 0.25 : (note === 42 || note === 44 ? 0.06 : 0.2);
  gain.gain.setValueAtTime(level * 0.9, when);
  gain.gain.exponentialRampToValueAtTime(0.001, when + length);
  gain.connect(this.out);
  var source;
  if (low) {
    source = ctx.createOscillator();
    source.frequency.setValueAtTime(120 + (note - 35) * 8, when);
    source.frequency.exponentialRampToValueAtTime(45, when + length);
  } else {
    source = ctx.createBufferSource();
    source.buffer = this.noise;
    var filter = ctx.createBiquadFilter();
    filter.type = "bandpass";
    filter.frequency.value = 1500 + (note - 35) * 150;
    filter.Q.value = 0.8;
    source.connect(filter);
    filter.connect(gain);
  }
  if (low) source.connect(gain);
  source.start(when);
  source.stop(when + length + 0.05);
  return null;
};

QM4Synth.prototype.noteOff = function (channel, note, when) {
  var key = channel * 128 + note, v = this.voices[key];
  if (!v) return;
  delete this.voices[key];
  v.gain.gain.cancelScheduledValues(when);
  v.gain.gain.setTargetAtTime(0, when, v.release / 4 + 0.001);
  v.sources.forEach(function (s) { s.stop(when + v.release + 0.1); });
};

QM4Synth.prototype.allOff = function (channel, when) {
  for (var key in this.voices) if (Math.floor(key / 128) === channel) this.noteOff(channel, key % 128, when);
};

QM4Synth.prototype.reset = function (when) {
  for (var k = 0; k < 16; k++) this.allOff(k, when);
};

// Renders [seconds, status, data1, data2] events offline; a promise of the
// samples (mono).
QM4Synth.render = function (events, seconds, sampleRate) {
  var ctx = new OfflineAudioContext(1, Math.ceil(seconds * sampleRate), sampleRate);
  var s = new QM4Synth(ctx, ctx.destination);
  events.forEach(function (e) { s.message(e[1], e[2], e[3], e[0]); });
  return ctx.startRendering().then(function (buffer) { return buffer.getChannelData(0); });
};
