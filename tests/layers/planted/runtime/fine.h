// A header of the runtime layer that keeps to its own layer and below.
#pragma once
#include "platform/platform.h"
