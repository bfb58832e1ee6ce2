// Everything the driver asks of the operating system. One implementation per
// system (chosen by the build) and a virtual one for tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/date_time.h"

namespace pbx {

class Platform {
public:
    virtual ~Platform() = default;
    // The local clock, to the whole second.
    virtual DateTime Now() = 0;
    virtual void SleepMs(int32_t milliseconds) = 0;
    // Full path of the running program into out; false when it cannot be had
    // or does not fit in size bytes with its terminator.
    virtual bool ExecutablePath(char* out, size_t size) = 0;
    // Appends to the file, creating it if missing, never truncating, shared
    // with other readers and writers; opened and closed within the call.
    virtual bool AppendToFile(const char* path, const void* data, size_t size) = 0;
    // The directory separator of trace file names.
    virtual char PathSeparator() const = 0;
    // Heap for received reports; null when no memory can be had.
    virtual void* Allocate(size_t size) = 0;
    virtual void Release(void* block) = 0;
};

// The platform in use on the calling thread: the system's own unless a test
// has put another in on that thread.
Platform& CurrentPlatform();
// For the calling thread; null puts the system's own back.
void SetPlatform(Platform* platform);

// The system's own implementation.
Platform& SystemPlatform();

}  // namespace pbx
