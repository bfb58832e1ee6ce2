// The built driver, loaded by path at run time as a host loads it.
#pragma once

#include <string>

#include "pbxlink/pbxlink.h"

namespace blackbox {

class LoadedLibrary {
public:
    LoadedLibrary();
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Null when the library or its Run could not be had (see error()).
    PbxRun run() const { return run_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    PbxRun run_ = nullptr;
    std::string error_;
};

}  // namespace blackbox
