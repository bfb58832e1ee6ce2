/*
 * Loads the driver from the path compiled in as PBXLINK_LIBRARY_PATH and looks up its exported
 * Run, through the Windows loader or dlopen. Failures are kept as text and not thrown, so callers
 * test run() first. The destructor unloads the library, and the Run pointer must not be called
 * after that.
 */
#include "loaded_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace blackbox {

LoadedLibrary::LoadedLibrary() {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(PBXLINK_LIBRARY_PATH);
    if (module == nullptr) {
        error_ = "LoadLibraryA failed for " PBXLINK_LIBRARY_PATH;
        return;
    }
    handle_ = module;
    run_ = reinterpret_cast<PbxRun>(reinterpret_cast<void (*)()>(GetProcAddress(module, "Run")));
#else
    handle_ = dlopen(PBXLINK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why ? why : "dlopen failed";
        return;
    }
    run_ = reinterpret_cast<PbxRun>(dlsym(handle_, "Run"));
#endif
    // Here the library itself did load: handle_ stays set, so the destructor still unloads it.
    if (run_ == nullptr) error_ = "no symbol Run";
}

LoadedLibrary::~LoadedLibrary() {
    if (handle_ == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

}  // namespace blackbox
