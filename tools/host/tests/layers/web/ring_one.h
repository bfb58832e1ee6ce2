// Not built: the layer check's own test reads it as if it were in web/.
#pragma once

#include "web/ring_two.h"
