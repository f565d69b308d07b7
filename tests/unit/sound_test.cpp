// Music without a device: the MML parser's events, the player's messages and
// sleeps against a recording clock, the play statements and player values of
// programs, Ctrl+C during the music, the MIDI recording's edge cases and the
// choice of a sequencer port, and a real sequencer port where there is one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/midi.h"
#include "sound/sound.h"
#include "test_support.h"

namespace qm4::test {
namespace {

using sound::Player;

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

// A player output that writes down what it is asked to do: messages in hex,
// "~ms" for sleeps, "reset" and "tempo N". During sleep number `stopAt` it
// asks the player to stop, as Ctrl+C would.
struct Log final : sound::PlayerOutput {
  std::vector<std::string> entries;
  Player* player = nullptr;
  int stopAt = 0;
  void send(uint32_t m) override { entries.push_back(hex(m)); }
  void reset() override { entries.push_back("reset"); }
  void tempo(int32_t bpm) override { entries.push_back("tempo " + std::to_string(bpm)); }
  void sleep(const sound::Step& step, const std::atomic<uint8_t>&) override {
    entries.push_back("~" + std::to_string(step.ms));
    if (--stopAt == 0) sound::requestStop(*player);
  }
  std::string take() {
    std::string out;
    for (const std::string& e : entries) out += (out.empty() ? "" : " ") + e;
    entries.clear();
    return out;
  }
};

struct TestPlayer {
  Player p;
  Log log;
  explicit TestPlayer(int32_t capacity = 1000) {
    EXPECT_TRUE(sound::openPlayer(p, defaultMemory(), capacity, &log));
    log.player = &p;
  }
  ~TestPlayer() { sound::closePlayer(p); }
  // The events of a track: "m<hex>" messages, "w<tick>" waits, "t<bpm>" tempos.
  std::string events(int track) const {
    const sound::Track& t = p.tracks[track];
    std::string out;
    for (int i = 0; i < t.writeIndex; i += 2) {
      int32_t kind = t.events[i], value = t.events[i + 1];
      if (!out.empty()) out += ' ';
      if (kind == sound::kMessage) out += "m" + hex(uint32_t(value));
      else if (kind == sound::kWaitUntil) out += "w" + std::to_string(value);
      else out += "t" + std::to_string(value);
    }
    return out;
  }
};

TEST(MmlParser, AppendsTheEventsOfEachCommand) {
  struct Case {
    std::vector<const char*> texts;  // calls on track 0, one after the other
    const char* events;
    int32_t capacity = 1000;
  };
  const Case cases[] = {
      {{"CDE"},
       "m3f3c90 w48 m3f3c80 m3f3e90 w96 m3f3e80 m3f4090 w144 m3f4080"},
      {{"cde"},
       "m3f3c90 w48 m3f3c80 m3f3e90 w96 m3f3e80 m3f4090 w144 m3f4080"},
      {{"o5c"}, "m3f4890 w48 m3f4880"},
      {{"O4 b > c"}, "m3f4790 w48 m3f4780 m3f4890 w96 m3f4880"},
      {{"o3<c"}, "m3f2490 w48 m3f2480"},
      {{"o"}, ""},  // no number: the octave stays
      // Lengths, dots (they compound, blanks between them allowed), rests.
      {{"c8."}, "m3f3c90 w36 m3f3c80"},
      {{"c2"}, "m3f3c90 w96 m3f3c80"},
      {{"c3"}, "m3f3c90 w64 m3f3c80"},
      {{"c1"}, "m3f3c90 w192 m3f3c80"},
      {{"c4.."}, "m3f3c90 w108 m3f3c80"},
      {{"c 4 . ."}, "m3f3c90 w108 m3f3c80"},
      {{"l8 c"}, "m3f3c90 w24 m3f3c80"},
      {{"l. c"}, "m3f3c90 w72 m3f3c80"},
      {{"c0"}, "m3f3c90 w48 m3f3c80"},    // 0 falls back to the default
      {{"c200"}, "m3f3c90 w0 m3f3c80"},   // above 192: no length at all
      {{"r c"}, "w48 m3f3c90 w96 m3f3c80"},
      {{"l16 r r8."}, "w12 w48"},
      // Sharps and flats, at most one of each.
      {{"c+ c# c- c+-"}, "m3f3d90 w48 m3f3d80 m3f3d90 w96 m3f3d80 m3f3b90 w144 m3f3b80 "
                         "m3f3c90 w192 m3f3c80"},
      // Velocity, unmasked beyond 127; an octave below 0 is packed as it is.
      {{"v100 c"}, "m643c90 w48 m643c80"},
      {{"v200 c"}, "mc83c90 w48 mc83c80"},
      {{"o0<<c"}, "mfffff490 w48 mfffff480"},
      // Tempo and program change.
      {{"t90"}, "t90"},
      {{"T"}, "t120"},
      {{"@19"}, "m13c0"},
      {{"@"}, "mc0"},
      // Ties: only onto the same note directly before.
      {{"c &c"}, "m3f3c90 w96 m3f3c80"},
      {{"c&", "c"}, "m3f3c90 w96 m3f3c80"},
      {{"c r &c"}, "m3f3c90 w48 m3f3c80 w96 m3f3c90 w144 m3f3c80"},
      {{"c&d"}, "m3f3c90 w48 m3f3c80 m3f3e90 w96 m3f3e80"},
      {{"c&v9c"}, "m3f3c90 w48 m3f3c80 m93c90 w96 m93c80"},
      // A character that is no command stops the track for good.
      {{"c d x e", "e"}, "m3f3c90 w48 m3f3c80 m3f3e90 w96 m3f3e80"},
      {{"c5", "4c"}, "m3f3c90 w38 m3f3c80"},
      {{"c.", "."}, "m3f3c90 w72 m3f3c80"},
      // Continuation: octave, length and time carry over to the next call.
      {{"l8 o5", "c", "d"}, "m3f4890 w24 m3f4880 m3f4a90 w48 m3f4a80"},
      // A text that would overflow the track stops at the last whole command.
      {{"cc"}, "m3f3c90 w48 m3f3c80", 4},
      {{"c", "r", "t"}, "m3f3c90 w48 m3f3c80 w96", 4},
      {{"c&c", "c"}, "m3f3c90 w96 m3f3c80", 3},
      {{"cc", "r"}, "m3f3c90 w48 m3f3c80", 4},
  };
  for (const Case& k : cases) {
    TestPlayer t(k.capacity);
    std::string calls;
    for (const char* text : k.texts) {
      sound::appendMml(t.p, 0, text);
      calls += std::string("[") + text + "]";
    }
    EXPECT_EQ(t.events(0), k.events) << calls;
  }
}

TEST(MmlParser, StopsWithTheErrorFlagAndKeepsTrackStateApart) {
  TestPlayer t(4);
  sound::appendMml(t.p, 5, "@19 o5 l8 x c");
  sound::appendMml(t.p, 3, "cc");
  sound::appendMml(t.p, 2, "c");
  EXPECT_EQ(t.events(5), "m13c5");
  EXPECT_EQ(t.p.tracks[5].errorFlag, 1);
  EXPECT_EQ(t.p.tracks[3].errorFlag, 1);     // full
  EXPECT_EQ(t.p.tracks[3].timeCursor, 48);  // the note that did not fit took no time
  EXPECT_EQ(t.events(2), "m3f3c92 w48 m3f3c82");
  // Tracks outside 0 .. 15 take nothing.
  sound::appendMml(t.p, 16, "c");
  sound::appendMml(t.p, -1, "c");
  for (int k = 0; k < sound::kTracks; ++k) EXPECT_EQ(t.p.tracks[k].writeIndex, k == 5 ? 2 : k == 3 || k == 2 ? 6 : 0) << k;
}

TEST(MidiPlayer, SendsAndSleepsByTheTicks) {
  struct Case {
    std::vector<std::pair<int, const char*>> tracks;
    const char* log;
  };
  const Case cases[] = {
      {{}, ""},
      {{{0, "cd"}},
       "3f3c90 ~249 ~249 3f3c80 3f3e90 ~249 ~249 3f3e80"},
      // A tempo in any track changes the steps of all of them.
      {{{0, "c"}, {1, "t60"}}, "3f3c90 tempo 60 ~499 ~499 3f3c80"},
      {{{0, "t150c"}}, "tempo 150 3f3c90 ~200 ~200 3f3c80"},
      {{{0, "t0c"}}, "3f3c90 ~249 ~249 3f3c80"},
      // Track order at one tick; a note longer than a step wakes every 24 ticks.
      {{{1, "e"}, {0, "c8c8"}}, "3f3c90 3f4091 ~249 3f3c80 3f3c90 ~249 3f3c80 3f4081"},
      {{{0, "c1"}}, "3f3c90 ~249 ~249 ~249 ~249 ~249 ~249 ~249 ~249 3f3c80"},
      // Trailing rests are slept; the shortest wait of all tracks sets the step.
      {{{0, "l16cr"}}, "3f3c90 ~124 3f3c80 ~124"},
      {{{0, "c200d"}}, "3f3c90 3f3c80 3f3e90 ~249 ~249 3f3e80"},
  };
  for (const Case& k : cases) {
    TestPlayer t;
    std::string what;
    for (auto [track, text] : k.tracks) {
      sound::appendMml(t.p, track, text);
      what += std::to_string(track) + ":" + text + " ";
    }
    sound::runPlayer(t.p);
    EXPECT_EQ(t.log.take(), k.log) << what;
  }
}

TEST(MidiPlayer, ContinuesAcrossRunsAndStaysStoppedAfterAStop) {
  TestPlayer t;
  sound::appendMml(t.p, 0, "c");
  sound::runPlayer(t.p);
  EXPECT_EQ(t.log.take(), "3f3c90 ~249 ~249 3f3c80");
  // A track that fell behind the clock sends at once; the next continues from it.
  sound::appendMml(t.p, 1, "e");
  sound::appendMml(t.p, 0, "d");
  sound::runPlayer(t.p);
  EXPECT_EQ(t.log.take(), "3f3e90 3f4091 3f4081 ~249 ~249 3f3e80");
  EXPECT_EQ(t.p.clock, 96);

  sound::appendMml(t.p, 0, "ef");
  t.log.stopAt = 1;
  sound::runPlayer(t.p);
  EXPECT_EQ(t.log.take(), "3f4090 ~249 reset");
  sound::runPlayer(t.p);
  EXPECT_EQ(t.log.take(), "reset");
}

// A program's interpreter whose music goes to its standard output: messages
// as [hex], sleeps as ~ms, resets as [reset]. During sleep number `stopAt`
// Ctrl+C is pressed.
struct Music : Interpreter {
  int stopAt = 0;
  Music() {
    sound::Options o;
    o.send = [](uint32_t m) { std::printf("[%x]", m); };
    o.reset = [] { std::printf("[reset]"); };
    o.sleep = [this](const sound::Step& step, const std::atomic<uint8_t>&) {
      std::printf("~%lld", static_cast<long long>(step.ms));
      if (--stopAt == 0) {
        c->rt.stop.store(1);
        c->rt.stopPlayer(c->rt);
      }
    };
    sound::configure(c->rt, o);
  }
};

TEST(PlayStatements, QueueTheRunsMusicAndPlayersAreChecked) {
  struct Case {
    std::vector<const char*> lines;  // one session
    const char* output;              // of the last line
  };
  const Case cases[] = {
      {{"play \"c8\"; print 1; play1 \"e8\"; print 2;"}, "1\n2\n[3f3c90][3f4091]~249[3f3c80][3f4081]"},
      {{"play \"c8\"; PLAY \"d8\";"}, "[3f3c90]~249[3f3c80][3f3e90]~249[3f3e80]"},
      {{"play2 \"c8\"; play3 \"c8\"; play4 \"c8\"; play5 \"c8\";"},
       "[3f3c92][3f3c93][3f3c94][3f3c95]~249[3f3c82][3f3c83][3f3c84][3f3c85]"},
      // aOpenPlay16 replaces the player that the end of the run plays.
      {{"play \"c8\"; p = aOpenPlay16(10); APlay_mml(p, 0, \"d8\");"}, "[reset][3f3e90]~249[3f3e80]"},
      // Only APlay_run plays an explicit player.
      {{"p = aOpenPlay16(10); APlay_mml(p, 1, \"d8\");"}, ""},
      {{"p = aOpenPlay16(10); APlay_mml(p, 1, \"d8\");", "APlay_run(p); print 3;"},
       "[3f3e91]~249[3f3e81]3\n"},
      // Each run plays only its own music; a failed run plays none.
      {{"play \"c8\";", "play \"d8\";"}, "[reset][3f3e90]~249[3f3e80]"},
      {{"play \"c8\"; APlay_run(7);"}, "run error : APlay_run: 7 is not a player, or one that was replaced\n"},
      {{"play \"c8\"; APlay_run(7);", "play \"d8\";"}, "[reset][3f3e90]~249[3f3e80]"},
      // Values that are no live player, and capacities that are refused.
      {{"p = aOpenPlay16(10); q = aOpenPlay16(10); APlay_run(p);"},
       "[reset]run error : APlay_run: 64 is not a player, or one that was replaced\n"},
      {{"APlay_mml(\"c\", 0, \"c\");"},
       "run error : APlay_mml: 64 is not a player, or one that was replaced\n"},
      {{"p = aOpenPlay16(0);"}, "run error : aOpenPlay16: the capacity 0 is not positive\n"},
      {{"p = aOpenPlay16(-5);"}, "run error : aOpenPlay16: the capacity -5 is not positive\n"},
      {{"p = aOpenPlay16(2147483647);"},
       "run error : aOpenPlay16: no memory for 16 tracks of 2147483647 events\n"},
  };
  for (const Case& k : cases) {
    Music m;
    std::string out, session;
    for (const char* line : k.lines) {
      out = m.run(line);
      session += std::string(line) + " | ";
    }
    EXPECT_EQ(out, k.output) << session;
  }
}

TEST(PlayStatements, CtrlCStopsTheMusicWithinOneStep) {
  Music m;
  m.stopAt = 2;
  EXPECT_EQ(m.run("p = aOpenPlay16(10); APlay_mml(p, 0, \"c1\"); APlay_run(p); print 1;"),
            "[3f3c90]~249~249[reset]");
  EXPECT_EQ(m.run("APlay_run(p); print 2;"), "[reset]2\n");
  // A run ended by the print limit does not play its music either.
  m.c->rt.printLimit = 1;
  EXPECT_EQ(m.run("play \"c8\"; pr 1; pr 2;"), "[reset]1 \n!PRLIMIT!(1)\n");
  EXPECT_EQ(m.run("q = aOpenPlay16(10); APlay_mml(q, 0, \"c8\"); APlay_run(q);"),
            "[reset][3f3c90]~249[3f3c80]");
}

TEST(MidiRecording, MasksDataBytesAndCarriesLongGaps) {
  sound::MidiRecording r;
  r.message(0xffc8f490);  // note -12 at velocity 200: both data bytes masked
  r.message(0x3c);        // no status byte: left out
  r.tempo(1);             // a quarter of 60 s does not fit 24 bits
  r.advance(0x0FFFFFFF + 5);
  r.message(0x13c5);
  const std::vector<uint8_t> f = r.file();
  const std::vector<uint8_t> body = {
      0x00, 0x90, 0x74, 0x48,                          // note on
      0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF,        // Set Tempo
      0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00,        // the longest delta, empty text
      0x05, 0xC5, 0x13,                                // program change
      0x00, 0xFF, 0x2F, 0x00,                          // End of Track
  };
  ASSERT_EQ(f.size(), 22 + body.size());
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 22, f.end()), body);
  EXPECT_EQ(f[12], 0);
  EXPECT_EQ(f[13], 48);  // ticks per quarter note
}

TEST(PortChoice, FollowsTheVariableThenPrefersASynthesiser) {
  using platform::SequencerPort;
  const std::vector<SequencerPort> ports = {
      {0, 1, "System", "Announce", true, false},
      {14, 0, "Midi Through", "Midi Through Port-0", true, false},
      {20, 0, "USB Keys", "USB Keys MIDI 1", true, false},
      {20, 1, "USB Keys", "USB Keys MIDI 2", false, false},
      {128, 0, "FLUID Synth (4242)", "Synth input port (4242:0)", true, true},
      {129, 0, "QM4", "QM4", true, true},
      {130, 0, "TiMidity", "TiMidity port 0", true, true},
  };
  struct Case {
    std::vector<SequencerPort> ports;
    const char* requested;
    int chosen;
  };
  const std::vector<SequencerPort> noSynth = {ports[0], ports[1], ports[2]};
  const std::vector<SequencerPort> nothing = {ports[0], ports[1], ports[3], ports[5]};
  const Case cases[] = {
      {ports, "", 4},                // the first synthesiser, not our own port
      {noSynth, "", 2},              // else the first writable port
      {nothing, "", -1},             // system, Midi Through, read-only and our own
      {ports, "130:0", 6},           // by number
      {ports, " 130:0 , 20:0", 6},   // the first entry only
      {ports, "20", 2},              // port 0 when left out
      {ports, "20:1", 3},            // named ports need not be writable
      {ports, "USB Keys:0", 2},      // by client name
      {ports, "TiMidity", 6},
      {ports, "FLUID:0", 4},         // a name's beginning
      {ports, "14:0", 1},
      {ports, "99:0", 4},            // no such port: the automatic choice
      {ports, "nobody:3", 4},
      {ports, ":", 4},
      {ports, ":1", 4},              // no client: not the system's port 0:1
  };
  for (const Case& k : cases) {
    EXPECT_EQ(platform::choosePort(k.ports, k.requested, 129), k.chosen) << "'" << k.requested << "'";
  }
}

TEST(SequencerOutput, SendsToTheNamedPort) {
  if (access("/dev/snd/seq", R_OK | W_OK) != 0)
    GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing)";
  setenv("ALSA_OUTPUT_PORTS", "Midi Through:0", 1);
  std::string chosen;
  platform::MidiOutput* out = platform::systemMidiOutput(&chosen);
  unsetenv("ALSA_OUTPUT_PORTS");
  if (chosen.find("Midi Through") == std::string::npos)
    GTEST_SKIP() << "the sequencer has no Midi Through port (snd-seq-dummy); chosen: " << chosen;
  ASSERT_NE(out, nullptr);
  out->send(0x3f3c90);
  out->send(0xffc8f490);  // out-of-range bytes are masked, not refused
  out->send(0x3c);        // no status byte: dropped
  out->reset();
  platform::closeSystemMidiOutput();
}

}  // namespace
}  // namespace qm4::test
