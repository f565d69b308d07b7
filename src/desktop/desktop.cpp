// Placeholder operations of desktop automation until it exists: each one
// stops the run with a line naming its statement.
#include "desktop/desktop.h"

namespace qm4::desktop {

bool winPos(Context& c, const int32_t*, int32_t*) { return runError(c, "WINPOS is not available yet"); }
bool winSiz(Context& c, const int32_t*, int32_t*) { return runError(c, "WINSIZ is not available yet"); }

}  // namespace qm4::desktop
