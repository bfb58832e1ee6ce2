/*
 * Replaces the global allocation operators with ones that count each call and pass it to malloc,
 * so a test can read the counter before and after a stretch of code and compare.
 */
#include "heap_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace reliability {
namespace {

std::atomic<int64_t> newCalls{0};

void* Take(std::size_t size) {
    newCalls.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for size zero, but new must not, hence one byte. When memory runs out
    // the process ends, for the nothrow forms too.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    std::abort();
}

}  // namespace

int64_t NewCalls() { return newCalls.load(std::memory_order_relaxed); }

}  // namespace reliability

void* operator new(std::size_t size) { return reliability::Take(size); }
void* operator new[](std::size_t size) { return reliability::Take(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return reliability::Take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return reliability::Take(size); }
// Blocks come from malloc, so every form of delete must end in free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
