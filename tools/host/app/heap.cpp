#include "app/heap.h"

#include <malloc.h>

namespace pbxhost {

void LimitHeapArenas() { mallopt(M_ARENA_MAX, 2); }

void ReturnFreeHeapPages() { malloc_trim(0); }

}  // namespace pbxhost
