#include "program_in_directory.h"

#include <cstring>

namespace pbxbench {

ProgramInDirectory::ProgramInDirectory(const std::string& directory, PathCost cost)
    : system_(pbx::SystemPlatform()), program_(directory + "/host"), cost_(cost) {
    pbx::SetPlatform(this);
}

ProgramInDirectory::~ProgramInDirectory() { pbx::SetPlatform(nullptr); }

bool ProgramInDirectory::ExecutablePath(char* out, size_t size) {
    // The system is still asked, so each traced byte pays what it pays in a host.
    if (cost_ == PathCost::kAskSystem && !system_.ExecutablePath(out, size)) return false;
    if (program_.size() + 1 > size) return false;
    std::memcpy(out, program_.c_str(), program_.size() + 1);
    return true;
}

}  // namespace pbxbench
