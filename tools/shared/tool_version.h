// What every tool answers --version with: its name and the project's one
// version, which the build hands to the tools' code.
#pragma once

#include <cstdio>

#ifndef PBXLINK_PROJECT_VERSION
#error "PBXLINK_PROJECT_VERSION is set by tools/CMakeLists.txt from project(VERSION)"
#endif

namespace pbxtools {

inline int PrintVersion(const char* program) {
    std::printf("%s %s\n", program, PBXLINK_PROJECT_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace pbxtools
