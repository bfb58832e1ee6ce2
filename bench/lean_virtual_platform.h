// Virtual time without records: sleeps only move the clock, appended bytes are
// only counted, and the heap is counted. The test suite's platform keeps every
// sleep and file in containers that grow, which would cost time and heap
// blocks of their own inside the turns measured here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace pbxbench {

class LeanVirtualPlatform final : public pbx::Platform {
public:
    // Puts itself in as the current platform; the destructor puts the system's back.
    LeanVirtualPlatform();
    ~LeanVirtualPlatform() override;
    LeanVirtualPlatform(const LeanVirtualPlatform&) = delete;
    LeanVirtualPlatform& operator=(const LeanVirtualPlatform&) = delete;

    pbx::DateTime Now() override;
    void SleepMs(int32_t milliseconds) override;
    bool ExecutablePath(char* out, size_t size) override;
    bool AppendToFile(const char* path, const void* data, size_t size) override;
    char PathSeparator() const override { return '/'; }
    void* Allocate(size_t size) override;
    void Release(void* block) override;

    // Counting of Allocate and Release is on only while a turn is measured.
    bool counting = false;
    uint64_t allocations = 0;
    uint64_t releases = 0;
    uint64_t clockReads = 0;

    int64_t sleptMs = 0;
    uint64_t appendedBytes = 0;

private:
    int64_t nowMs_;  // milliseconds since 30 December 1899 00:00
};

}  // namespace pbxbench
