/*
 * Replaces clock, disk and heap for a test: time is a count of milliseconds that moves only
 * through SetClock, Advance and SleepMs, files are strings in a map, and blocks are counted.
 * Lifetimes must not overlap, since any destructor resets the current platform.
 */
#include "support/virtual_platform.h"

#include <cstdlib>
#include <cstring>

namespace pbxtest {

VirtualPlatform::VirtualPlatform() {
    SetClock(2024, 3, 15, 14, 3, 7);
    pbx::SetPlatform(this);
}

VirtualPlatform::~VirtualPlatform() { pbx::SetPlatform(nullptr); }

void VirtualPlatform::SetClock(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    const pbx::DateTime midnight = pbx::MakeDateTime(year, month, day, 0, 0, 0);
    const int64_t dayNumber = static_cast<int64_t>(midnight.days);
    nowMs_ = ((dayNumber * 86400 + hour * 3600 + minute * 60 + second) * 1000) + millisecond;
}

pbx::DateTime VirtualPlatform::Now() {
    // Same arithmetic as a date-time built from its fields, so values compare equal.
    const int64_t seconds = nowMs_ / 1000;
    const int64_t dayNumber = seconds / 86400;
    const int64_t secondOfDay = seconds % 86400;
    // Milliseconds are dropped: 14:03:07.999 gives 50587 / 86400 of a day.
    return pbx::DateTime{static_cast<double>(dayNumber) + static_cast<double>(secondOfDay) / 86400.0, 0};
}

void VirtualPlatform::SleepMs(int32_t milliseconds) {
    sleeps.push_back(milliseconds);
    // Runs before the clock moves, so the callback still sees the time at which the sleep began.
    if (onSleep) onSleep(milliseconds);
    if (milliseconds > 0) nowMs_ += milliseconds;
}

bool VirtualPlatform::ExecutablePath(char* out, size_t size) {
    if (executablePathFails || executablePath.size() + 1 > size) return false;
    std::memcpy(out, executablePath.c_str(), executablePath.size() + 1);
    return true;
}

bool VirtualPlatform::AppendToFile(const char* path, const void* data, size_t size) {
    ++appendCalls;
    if (appendFails) return false;
    files[path].append(static_cast<const char*>(data), size);
    return true;
}

void* VirtualPlatform::Allocate(size_t size) {
    ++allocationAttempts;
    // A failed attempt is not added to allocations, which keeps LiveBlocks right. Attempts start
    // at 1, so 0 never matches.
    if (allocationAttempts == failAllocationAt) return nullptr;
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}

void VirtualPlatform::Release(void* block) {
    if (block == nullptr) return;
    ++releases;
    std::free(block);
}

}  // namespace pbxtest
