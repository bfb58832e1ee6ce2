#include "app/heap.h"

#include <malloc.h>

namespace pbxhost {

void SetUpHeap() {
    mallopt(M_ARENA_MAX, 2);
    // Setting it also stops glibc raising it to the largest block freed.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
}

void ReturnFreeHeapPages() { malloc_trim(0); }

}  // namespace pbxhost
