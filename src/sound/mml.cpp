// The MML parser: text appended to one track of a player as timed MIDI
// events. All arithmetic on numbers, notes and times wraps around as 32-bit
// values; no range is checked.
#include "sound/sound.h"

namespace qm4::sound {

namespace {

// Semitones above C, so A and B lie above the C of their own octave, not below it.
constexpr int32_t kLetterOffset[7] = {9, 11, 0, 2, 4, 5, 7};  // A .. G

// The sum is taken unsigned because signed overflow is undefined in C++.
int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }
char upper(char ch) { return ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch; }

// mmlNumber: the decimal digits after spaces and tabs, or `fallback`.
int32_t number(const char*& s, int32_t fallback) {
  while (isBlank(*s)) ++s;
  // Blanks are already consumed here, but the character that is not a digit stays for the caller
  // to read as the next command.
  if (*s < '0' || *s > '9') return fallback;
  uint32_t n = 0;
  while (*s >= '0' && *s <= '9') n = n * 10u + uint32_t(*s++ - '0');
  return int32_t(n);
}

// mmlLength: 192 / n for a number n > 0, else `fallback`; then each dot adds
// half of the length so far.
int32_t length(const char*& s, int32_t fallback) {
  int32_t n = number(s, -1);
  // The division truncates: 5 gives 38 ticks, and a number above 192 gives 0. A written 0 takes
  // the fallback, like a missing number.
  int32_t ticks = n > 0 ? kTicksPerWhole / n : fallback;
  while (isBlank(*s) || *s == '.') {
    // A quarter of 48 ticks becomes 72 with one dot and 108 with two, since the second adds half
    // of 72.
    if (*s == '.') ticks = wrapAdd(ticks, ticks / 2);
    ++s;
  }
  return ticks;
}

// Status and channel share the lowest byte: note 60 at velocity 63 on channel 0 packs to 0x3F3C90.
uint32_t pack(uint32_t status, int32_t channel, int32_t first, int32_t second) {
  return status | uint32_t(channel) | (uint32_t(first) << 8) | (uint32_t(second) << 16);
}

}  // namespace

// Octave, velocity, length, tie and time live in the track, so a later call carries on where the
// last text ended.
void appendMml(Player& p, int32_t trackNumber, const char* text) {
  if (!p.tracks || trackNumber < 0 || trackNumber >= kTracks) return;
  Track& t = p.tracks[trackNumber];
  if (t.errorFlag) return;
  int32_t* e = t.events;
  int32_t w = t.writeIndex;
  int32_t time = t.timeCursor;
  const int64_t words = int64_t(p.capacity) * 2;
  // Counted in words, two per event; 64 bits keep the sum from overflowing near the largest
  // capacity.
  auto room = [&](int events) { return int64_t(w) + 2 * events <= words; };
  auto put = [&](int32_t kind, int32_t value) {
    e[w] = kind;
    e[w + 1] = value;
    w += 2;
  };

  const char* s = text;
  for (;;) {
    while (isBlank(*s)) ++s;
    if (*s == 0) break;
    const char command = upper(*s++);
    bool stop = false;
    switch (command) {
      case '@': {
        int32_t program = number(s, 0);
        if (!(stop = !room(1))) put(kMessage, int32_t(pack(kProgramChange, t.midiChannel, program, 0)));
        break;
      }
      case '>': t.octave = wrapAdd(t.octave, 1); break;
      case '<': t.octave = wrapAdd(t.octave, -1); break;
      case 'O': t.octave = number(s, t.octave); break;
      case 'V': t.velocity = number(s, t.velocity); break;
      case 'L': t.noteLength = length(s, t.noteLength); break;
      case 'R': {
        int32_t end = wrapAdd(time, length(s, t.noteLength));
        // Time moves only if the wait fits, so the saved cursor never runs ahead of the stored
        // events.
        if (!(stop = !room(1))) {
          time = end;
          put(kWaitUntil, time);
        }
        break;
      }
      case 'T': {
        int32_t tempo = number(s, kDefaultTempo);
        if (!(stop = !room(1))) put(kTempo, tempo);
        break;
      }
      case '&': t.tieFlag = 1; break;
      case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': {
        // In octave 4, C is 48 + 0 + 12 = 60 and A is 69.
        int32_t note = int32_t(uint32_t(t.octave) * 12u + uint32_t(kLetterOffset[command - 'A']) + 12u);
        while (isBlank(*s)) ++s;
        if (*s == '+' || *s == '#') {
          note = wrapAdd(note, 1);
          ++s;
        }
        if (*s == '-') {
          note = wrapAdd(note, -1);
          ++s;
        }
        int32_t end = wrapAdd(time, length(s, t.noteLength));
        int32_t on = int32_t(pack(kNoteOn, t.midiChannel, note, t.velocity));
        int32_t off = int32_t(pack(kNoteOff, t.midiChannel, note, t.velocity));
        // A tie needs the last three events to be this same note's on, wait and off. A changed
        // velocity, or a rest or tempo between, makes it an ordinary new note.
        if (t.tieFlag && w >= 6 && e[w - 6] == kMessage && e[w - 5] == on &&
            e[w - 4] == kWaitUntil && e[w - 2] == kMessage && e[w - 1] == off) {
          // Only the wait moves, so C4&C4 from tick 0 ends at 96 instead of 48, and a full track
          // can still be lengthened.
          e[w - 3] = end;  // lengthens the note before
        } else if (room(3)) {
          put(kMessage, on);
          put(kWaitUntil, end);
          put(kMessage, off);
        } else {
          stop = true;
          break;
        }
        time = end;
        t.tieFlag = 0;
        break;
      }
      default: stop = true; break;
    }
    // Events of the commands before the failing one are kept, as the indexes are saved below in
    // either case.
    if (stop) {
      t.errorFlag = 1;
      break;
    }
  }
  t.writeIndex = w;
  t.timeCursor = time;
}

}  // namespace qm4::sound
