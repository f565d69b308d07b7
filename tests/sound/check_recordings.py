"""Checks the MIDI file and the WAV file that recordings.sh made."""
import struct
import sys
import wave

import mido
import numpy

midi_path, wav_path, long_path = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


# --- The MIDI file: every message at the total of the ticks slept before it.
f = mido.MidiFile(midi_path)
check(f.type == 0 and len(f.tracks) == 1, "format %d with %d tracks" % (f.type, len(f.tracks)))
check(f.ticks_per_beat == 48, "division %d" % f.ticks_per_beat)
tick = 0
got = []
for m in f.tracks[0]:
    tick += m.time
    if m.type == "set_tempo":
        got.append((tick, "tempo", m.tempo))
    elif m.type in ("note_on", "note_off"):
        got.append((tick, m.type, m.channel, m.note, m.velocity))
    elif m.type == "program_change":
        got.append((tick, "program", m.channel, m.program))
    elif m.type == "control_change":
        got.append((tick, "cc", m.channel, m.control, m.value))
    elif m.type == "end_of_track":
        got.append((tick, "end"))
    else:
        got.append((tick, m.type))
want = [
    (0, "tempo", 250000),
    (0, "note_on", 0, 60, 63),
    (0, "program", 1, 19),
    (0, "note_on", 1, 64, 63),
    (48, "note_off", 0, 60, 63),
    (48, "note_on", 0, 62, 72),  # velocity 200, masked to 7 bits
    (48, "note_off", 1, 64, 63),
    (96, "note_off", 0, 62, 72),
]
# The second run: aOpenPlay16 closes the play statements' player (a reset),
# and the new player starts at tempo 120.
want += [(96, "cc", ch, 123, 0) for ch in range(16)]
want += [
    (96, "tempo", 500000),
    (96, "note_on", 2, 60, 63),
    (120, "note_off", 2, 60, 63),
    (120, "end"),
]
check(got == want, "MIDI events differ:\n  got  %s\n  want %s" % (got, want))

# --- Long notes and rests: deltas of two bytes.
tick, got = 0, []
for m in mido.MidiFile(long_path).tracks[0]:
    tick += m.time
    if m.type in ("note_on", "note_off") and m.channel != 2:
        got.append((tick, m.type, m.channel, m.note))
want = [(0, "note_on", 0, 60), (0, "note_on", 1, 64), (96, "note_off", 1, 64), (192, "note_off", 0, 60),
        (576, "note_on", 0, 62), (768, "note_off", 0, 62)]
check(got == want, "long MIDI events differ:\n  got  %s\n  want %s" % (got, want))

# --- The MIDI files' own bytes: a reader may forgive wrong chunk lengths.
for path in (midi_path, long_path):
    with open(path, "rb") as raw:
        midi = raw.read()
    check(midi[:8] == b"MThd\0\0\0\6" and struct.unpack(">HHH", midi[8:14]) == (0, 1, 48),
          "MIDI header %r" % midi[:14])
    check(midi[14:18] == b"MTrk" and struct.unpack(">I", midi[18:22])[0] == len(midi) - 22,
          "MIDI track length %d in a file of %d bytes" % (struct.unpack(">I", midi[18:22])[0], len(midi)))
    check(midi[-3:] == b"\xff\x2f\0", "the track does not end with its end-of-track event")
check(len(midi) > 22 + 255, "the long recording's track is only %d bytes" % (len(midi) - 22))

# --- The WAV header field by field (Python's wave reads only some of them):
# the byte rate and the block align count both channels.
with open(wav_path, "rb") as raw:
    wav = raw.read()
riff, riff_size, form = struct.unpack("<4sI4s", wav[:12])
check(riff == b"RIFF" and form == b"WAVE" and riff_size == len(wav) - 8,
      "RIFF chunk %r size %d in a file of %d bytes" % (riff, riff_size, len(wav)))
fmt_id, fmt_size, tag, channels, rate, byte_rate, align, bits = struct.unpack("<4sIHHIIHH", wav[12:36])
check((fmt_id, fmt_size, tag, channels, rate, bits) == (b"fmt ", 16, 1, 2, 44100, 16),
      "fmt chunk %r" % ((fmt_id, fmt_size, tag, channels, rate, bits),))
check(byte_rate == 44100 * 2 * 2 and align == 4, "byte rate %d, block align %d" % (byte_rate, align))
data_id, data_size = struct.unpack("<4sI", wav[36:44])
check(data_id == b"data" and data_size == len(wav) - 44 and data_size % 4 == 0,
      "data chunk %r of %d bytes in a file of %d" % (data_id, data_size, len(wav)))

# --- The WAV file: 16-bit stereo at 44.1 kHz, A4 then A5, then silence.
with wave.open(wav_path) as w:
    check(w.getnchannels() == 2 and w.getsampwidth() == 2 and w.getframerate() == 44100,
          "WAV format %d channels, %d bytes, %d Hz" % (w.getnchannels(), w.getsampwidth(), w.getframerate()))
    frames = w.getnframes()
    samples = numpy.frombuffer(w.readframes(frames), dtype="<i2").astype(numpy.float64)
mono = samples.reshape(-1, 2).mean(axis=1)
rate = 44100
end_of_piece = int(1.25 * rate)  # 120 ticks of 1250 / 240 ms
check(end_of_piece <= frames <= end_of_piece + 2 * rate + 64,
      "%d frames; the piece ends at %d and may ring 2 s more" % (frames, end_of_piece))


def pitch(start, stop):
    part = mono[int(start * rate):int(stop * rate)]
    spectrum = numpy.abs(numpy.fft.rfft(part * numpy.hanning(len(part)), n=1 << 18))
    return numpy.argmax(spectrum) * rate / (1 << 18)


a4, a5 = pitch(0.1, 0.45), pitch(0.6, 0.95)
check(abs(a4 - 440) < 2, "A4 sounds at %.1f Hz" % a4)
check(abs(a5 - 880) < 4, "A5 sounds at %.1f Hz" % a5)
loud = numpy.sqrt(numpy.mean(mono[int(0.1 * rate):int(0.9 * rate)] ** 2))
last = mono[-int(0.05 * rate):]
check(loud > 50, "the notes are too quiet (rms %.1f)" % loud)
check(numpy.max(numpy.abs(last)) <= 2,
      "not silent at the end: peak %.1f against rms %.1f" % (numpy.max(numpy.abs(last)), loud))

for message in failures:
    print(message)
sys.exit(1 if failures else 0)
