// Not built: the layer check's own test reads it as if it were in web/.
#pragma once

#include "store/reader.h"
#include "web/ring_one.h"
