// glibc's allocator under counting wrappers: the program's own malloc family
// interposes the library's for every shared object, libstdc++ included.
#include "heap_count.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// glibc's own entry points, which its malloc family forwards to.
extern "C" {
// The wrappers must forward to these names: calling malloc from within malloc would recurse
// without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace pbxbench {
namespace {

// Constant initialisation makes these ready before any constructor runs, which matters because
// malloc is called long before main.
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_blocks{0};
std::atomic<uint64_t> g_newCalls{0};

// Relaxed order is enough for plain tallies, but a thread allocating just as the switch flips may
// be counted or not.
inline void CountBlock() {
    if (g_counting.load(std::memory_order_relaxed)) g_blocks.fetch_add(1, std::memory_order_relaxed);
}

inline void CountNew() {
    if (g_counting.load(std::memory_order_relaxed)) g_newCalls.fetch_add(1, std::memory_order_relaxed);
}

// Goes through the malloc below, so one operator new adds to both counters. A size of 0 becomes 1,
// since new must yield a real block even then.
void* NewBlock(size_t size) {
    CountNew();
    return malloc(size == 0 ? 1 : size);
}

}  // namespace

// Switching does not reset the counters, so a caller measures a stretch by subtracting two
// readings.
void SetHeapCounting(bool on) { g_counting.store(on, std::memory_order_relaxed); }

HeapCounts CurrentHeapCounts() {
    HeapCounts counts;
    counts.blocks = g_blocks.load(std::memory_order_relaxed);
    counts.newCalls = g_newCalls.load(std::memory_order_relaxed);
    return counts;
}

}  // namespace pbxbench

extern "C" {

void* malloc(size_t size) noexcept {
    pbxbench::CountBlock();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    pbxbench::CountBlock();
    return __libc_calloc(count, size);
}

// Counts every call as a block, even when the library resizes in place.
void* realloc(void* block, size_t size) noexcept {
    pbxbench::CountBlock();
    return __libc_realloc(block, size);
}

// Fits every wrapper here, as all their blocks come from the same library allocator.
void free(void* block) noexcept { __libc_free(block); }

void* memalign(size_t alignment, size_t size) noexcept {
    pbxbench::CountBlock();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    pbxbench::CountBlock();
    return __libc_memalign(alignment, size);
}

// Reports failure by return value and leaves *out untouched. The alignment must be a power of two
// no smaller than a pointer: 24 & 23 is 16, so 24 is refused, while 32 & 31 is 0. Refused calls
// are not counted.
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    pbxbench::CountBlock();
    void* block = __libc_memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}

}  // extern "C"

// Plain new may not return null, so a failed allocation becomes an exception; the nothrow forms
// pass the null on.
void* operator new(size_t size) {
    void* block = pbxbench::NewBlock(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* operator new[](size_t size) {
    void* block = pbxbench::NewBlock(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* operator new(size_t size, const std::nothrow_t&) noexcept { return pbxbench::NewBlock(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return pbxbench::NewBlock(size); }

// All the delete forms end in free because NewBlock takes its memory from malloc; the sized ones
// have no use for the size.
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }
