// Not built: the layer check's own test reads it as if it were in station/.
#pragma once

#include <sqlite3.h>

#include "store/reader.h"
