/*
 * Gives the code under measurement a clock that moves only when it sleeps, so mandated pauses cost
 * no real time. The constructor installs the object as the current platform, and the calls then
 * add to plain totals that a benchmark reads.
 */
#include "lean_virtual_platform.h"

#include <cstdlib>
#include <cstring>

namespace pbxbench {

LeanVirtualPlatform::LeanVirtualPlatform() {
    const pbx::DateTime start = pbx::MakeDateTime(2026, 12, 22, 8, 0, 0);
    // Adding 0.5 rounds to the nearest second before the cast truncates, as a fraction of a day
    // may fall just short.
    nowMs_ = static_cast<int64_t>(start.days * 86400.0 + 0.5) * 1000;
    pbx::SetPlatform(this);
}

LeanVirtualPlatform::~LeanVirtualPlatform() { pbx::SetPlatform(nullptr); }

pbx::DateTime LeanVirtualPlatform::Now() {
    if (counting) ++clockReads;
    // Milliseconds are dropped: 1,999 reads as second 1.
    const int64_t seconds = nowMs_ / 1000;
    const int64_t dayNumber = seconds / 86400;
    const int64_t secondOfDay = seconds % 86400;
    return pbx::DateTime{static_cast<double>(dayNumber) + static_cast<double>(secondOfDay) / 86400.0, 0};
}

void LeanVirtualPlatform::SleepMs(int32_t milliseconds) {
    if (milliseconds <= 0) return;
    nowMs_ += milliseconds;
    sleptMs += milliseconds;
}

bool LeanVirtualPlatform::ExecutablePath(char* out, size_t size) {
    static const char kPath[] = "/opt/hotel/bin/host";
    if (size < sizeof kPath) return false;
    std::memcpy(out, kPath, sizeof kPath);
    return true;
}

bool LeanVirtualPlatform::AppendToFile(const char*, const void*, size_t size) {
    appendedBytes += size;
    return true;
}

void* LeanVirtualPlatform::Allocate(size_t size) {
    if (counting) ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}

void LeanVirtualPlatform::Release(void* block) {
    if (block == nullptr) return;
    if (counting) ++releases;
    std::free(block);
}

}  // namespace pbxbench
