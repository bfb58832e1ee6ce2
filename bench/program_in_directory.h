// The system's own platform, but with the running program taken to live in a
// chosen directory, so the trace writes real files where the benchmark wants.
// Unless told otherwise the system is still asked for the program's path, and
// its answer dropped, so the cost of asking stays in what is measured.
#pragma once

#include <string>

#include "platform/platform.h"

namespace pbxbench {

class ProgramInDirectory final : public pbx::Platform {
public:
    // Puts itself in as the current platform; the destructor puts the system's back.
    enum class PathCost { kAskSystem, kKnown };
    ProgramInDirectory(const std::string& directory, PathCost cost);
    ~ProgramInDirectory() override;
    ProgramInDirectory(const ProgramInDirectory&) = delete;
    ProgramInDirectory& operator=(const ProgramInDirectory&) = delete;

    pbx::DateTime Now() override { return system_.Now(); }
    void SleepMs(int32_t milliseconds) override { system_.SleepMs(milliseconds); }
    bool ExecutablePath(char* out, size_t size) override;
    bool AppendToFile(const char* path, const void* data, size_t size) override {
        return system_.AppendToFile(path, data, size);
    }
    char PathSeparator() const override { return system_.PathSeparator(); }
    void* Allocate(size_t size) override { return system_.Allocate(size); }
    void Release(void* block) override { system_.Release(block); }

private:
    pbx::Platform& system_;
    std::string program_;
    PathCost cost_;
};

}  // namespace pbxbench
