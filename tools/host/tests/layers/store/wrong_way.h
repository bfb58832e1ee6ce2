// Not built: the layer check's own test reads it as if it were in store/.
#pragma once

#include "app/run_host.h"
#include "common/console.h"
#include "store_schema.h"
