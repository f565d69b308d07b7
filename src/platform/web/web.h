// Inside the web backend: the browser's turns. The page runs the interpreter
// on its only thread, so every wait and every long run hands the browser a
// turn here (through Asyncify), during which the page's events arrive.
#pragma once

namespace qm4::platform::web {

// How long a run may hold the browser before it gets a turn.
inline constexpr double kTurnMs = 10;
// How often a wait looks again at what it waits for.
inline constexpr int kPollMs = 10;

// Gives the browser a turn now; its events (keys, Stop) run before this returns.
void giveTurn();
// Sleeps `milliseconds` of the page's clock, in turns of at most kPollMs.
void sleepFor(double milliseconds);
// When the browser last had a turn, on the clock below.
extern double gLastTurn;
// Milliseconds of the page's monotonic clock.
double now();

}  // namespace qm4::platform::web
