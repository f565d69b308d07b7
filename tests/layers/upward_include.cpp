// Fixture of the layer check: a runtime file that reaches up into the executor.
#include "exec/exec.h"
