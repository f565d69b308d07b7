// Placeholder operations of the graphics window until it exists: each one
// stops the run with a line naming its built-in.
#include "window/window.h"

namespace qm4::window {

#define QM4_UNAVAILABLE(fn, name) \
  bool fn(Context& c, const int32_t*, int32_t*) { return runError(c, "%s is not available yet", name); }
QM4_UNAVAILABLE(openWin, "aOpenWin")
QM4_UNAVAILABLE(openWinEx, "aOpenWinEx")
QM4_UNAVAILABLE(windowStatement, "window")
QM4_UNAVAILABLE(winClose, "AWin_close")
QM4_UNAVAILABLE(winIsClose, "AWin_isClose")
QM4_UNAVAILABLE(wait, "aWait")
QM4_UNAVAILABLE(inkey, "aInkey")
QM4_UNAVAILABLE(setPix, "aSetPix")
QM4_UNAVAILABLE(fillRect, "aFillRect")
QM4_UNAVAILABLE(setMode, "aSetMode")
QM4_UNAVAILABLE(drawLine, "aDrawLine")
QM4_UNAVAILABLE(fillOvalCent, "aFillOvalCent")
QM4_UNAVAILABLE(fillOval, "aFillOval")
QM4_UNAVAILABLE(getPix, "aGetPix")
QM4_UNAVAILABLE(bitBlt, "aBitBlt")
QM4_UNAVAILABLE(grPrintf, "aGrPrintf")
QM4_UNAVAILABLE(ech, "aEch")
QM4_UNAVAILABLE(echBox, "aEchBox")
QM4_UNAVAILABLE(getEch, "aGetEch")
QM4_UNAVAILABLE(picture, "PICTURE")
QM4_UNAVAILABLE(pcg0, "pcg0")
QM4_UNAVAILABLE(pcg1, "pcg1")
QM4_UNAVAILABLE(pcg2, "pcg2")
QM4_UNAVAILABLE(pcg3, "pcg3")
#undef QM4_UNAVAILABLE

void flushCurrent(Context&) {}

}  // namespace qm4::window
