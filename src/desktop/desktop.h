// Desktop automation: finding another program's window by a part of its
// title and moving or resizing it.
#pragma once

#include "runtime/runtime.h"

namespace qm4::desktop {

bool winPos(Context& c, const int32_t* a, int32_t* result);  // WINPOS title, x, y
bool winSiz(Context& c, const int32_t* a, int32_t* result);  // WINSIZ title, width, height

}  // namespace qm4::desktop
