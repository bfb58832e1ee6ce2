// A platform in virtual time: sleeping advances the clock, and every sleep,
// file append and allocation is recorded for the test to assert.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pbxtest {

class VirtualPlatform final : public pbx::Platform {
public:
    // Puts itself in as the current platform; the destructor puts the system's back.
    VirtualPlatform();
    ~VirtualPlatform() override;

    void SetClock(int year, int month, int day, int hour, int minute, int second, int millisecond = 0);
    void Advance(int64_t milliseconds) { nowMs_ += milliseconds; }
    int64_t NowMs() const { return nowMs_; }

    pbx::DateTime Now() override;
    void SleepMs(int32_t milliseconds) override;
    bool ExecutablePath(char* out, size_t size) override;
    bool AppendToFile(const char* path, const void* data, size_t size) override;
    char PathSeparator() const override { return separator; }
    void* Allocate(size_t size) override;
    void Release(void* block) override;

    std::vector<int32_t> sleeps;
    // Called for every sleep, so a fake host can merge sleeps into its event log.
    std::function<void(int32_t)> onSleep;

    std::string executablePath = "/opt/hotel/bin/host";
    bool executablePathFails = false;
    char separator = '/';

    std::map<std::string, std::string> files;
    int appendCalls = 0;
    bool appendFails = false;

    int allocationAttempts = 0;
    int allocations = 0;  // those that succeeded
    int releases = 0;
    // The n-th attempt (counted from 1) fails; 0: none fails.
    int failAllocationAt = 0;
    int LiveBlocks() const { return allocations - releases; }

private:
    int64_t nowMs_ = 0;  // milliseconds since 30 December 1899 00:00
};

}  // namespace pbxtest
