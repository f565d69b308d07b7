// A file in a subfolder of the runtime layer that reaches up into the
// executor: the layer check, walking the layer's folder, must refuse it.
#include "runtime/runtime.h"
#include "exec/exec.h"
