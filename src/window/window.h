// The graphics window: window records and their threads, the key queue,
// drawing primitives, text in the 8 x 16 font, patterns and BMP pictures,
// and the pattern generator of the pcg statements.
//
// Each operation has the executor's built-in shape: `a` holds the argument
// values in the order the language's call lists them, `result` the result
// slot. An operation returns false only after reporting a run-time fault.
#pragma once

#include "runtime/runtime.h"

namespace qm4::window {

// aOpenWin(width, height, title), aOpenWinEx(columns, rows, title)
bool openWin(Context& c, const int32_t* a, int32_t* result);
bool openWinEx(Context& c, const int32_t* a, int32_t* result);
// window width, height (statement): discards the pattern generator first
bool windowStatement(Context& c, const int32_t* a, int32_t* result);
bool winClose(Context& c, const int32_t* a, int32_t* result);
bool winIsClose(Context& c, const int32_t* a, int32_t* result);
bool wait(Context& c, const int32_t* a, int32_t* result);
bool inkey(Context& c, const int32_t* a, int32_t* result);
bool setPix(Context& c, const int32_t* a, int32_t* result);
bool fillRect(Context& c, const int32_t* a, int32_t* result);
bool setMode(Context& c, const int32_t* a, int32_t* result);
bool drawLine(Context& c, const int32_t* a, int32_t* result);
bool fillOvalCent(Context& c, const int32_t* a, int32_t* result);
bool fillOval(Context& c, const int32_t* a, int32_t* result);
bool getPix(Context& c, const int32_t* a, int32_t* result);
bool bitBlt(Context& c, const int32_t* a, int32_t* result);
// aGrPrintf(window, x, y, foreground, background, format, values...):
// a[6] .. a[10] are the values, 0 where the call gave none.
bool grPrintf(Context& c, const int32_t* a, int32_t* result);
bool ech(Context& c, const int32_t* a, int32_t* result);
bool echBox(Context& c, const int32_t* a, int32_t* result);
bool getEch(Context& c, const int32_t* a, int32_t* result);
// PICTURE file, x, y (statement) on the current window
bool picture(Context& c, const int32_t* a, int32_t* result);
// pcg0 mode, v1, v2; pcg1 text; pcg2 text; pcg3 text (statements)
bool pcg0(Context& c, const int32_t* a, int32_t* result);
bool pcg1(Context& c, const int32_t* a, int32_t* result);
bool pcg2(Context& c, const int32_t* a, int32_t* result);
bool pcg3(Context& c, const int32_t* a, int32_t* result);

// Refreshes the current window, if there is one, and waits for the paint.
void flushCurrent(Context& c);

}  // namespace qm4::window
