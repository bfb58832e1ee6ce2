/*
 * Finds the driver's shared library and binds its Run function for the host to call.
 * DefaultLibraryPath offers a path, Load opens it and looks up Run, and the destructor unloads it,
 * so a DriverLibrary must outlive every thread that still executes the driver's code.
 */
#include "session/driver_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#ifndef PBXLINK_HOST_DEFAULT_LIBRARY
#define PBXLINK_HOST_DEFAULT_LIBRARY "libpbxlink.so.1"
#endif

namespace pbxhost {

DriverLibrary::~DriverLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

bool DriverLibrary::Load(const std::string& path, std::string& error) {
    // A bare name would send dlopen searching the system's library path;
    // the host loads exactly the file it was given.
    const std::string exact = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes a missing symbol fail here, with a message, and not in the middle of a run.
    handle_ = dlopen(exact.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error = why ? why : "cannot load " + exact;
        return false;
    }
    run_ = reinterpret_cast<PbxRun>(dlsym(handle_, "Run"));
    if (run_ == nullptr) {
        error = exact + " has no function Run: not a pbxlink driver";
        dlclose(handle_);
        handle_ = nullptr;
        return false;
    }
    path_ = exact;
    return true;
}

std::string DefaultLibraryPath() {
    char self[PATH_MAX];
    // readlink writes no terminator, so the length it returns is what bounds the text.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string beside(self, static_cast<size_t>(n));
        // The final slash stays in the directory, so file names can be appended directly.
        const std::string directory = beside.substr(0, beside.rfind('/') + 1);
        beside = directory + "libpbxlink.so.1";
        if (access(beside.c_str(), R_OK) == 0) return beside;
#ifdef PBXLINK_HOST_INSTALLED_LIBRARY
        // Installed: the library's directory as seen from the program's.
        const std::string installed = directory + PBXLINK_HOST_INSTALLED_LIBRARY;
        if (access(installed.c_str(), R_OK) == 0) return installed;
#endif
    }
    return PBXLINK_HOST_DEFAULT_LIBRARY;
}

}  // namespace pbxhost
