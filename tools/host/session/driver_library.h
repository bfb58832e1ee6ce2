// The driver, loaded by path at run time as any host loads it.
#pragma once

#include <string>

#include "pbxlink/pbxlink.h"

namespace pbxhost {

class DriverLibrary {
public:
    DriverLibrary() = default;
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    // False with a message when the file cannot be loaded or has no Run.
    bool Load(const std::string& path, std::string& error);
    PbxRun run() const { return run_; }
    const std::string& path() const { return path_; }

private:
    void* handle_ = nullptr;
    PbxRun run_ = nullptr;
    std::string path_;
};

// The library to use when none is named: the one beside this program, else
// the one of the build that made it.
std::string DefaultLibraryPath();

}  // namespace pbxhost
