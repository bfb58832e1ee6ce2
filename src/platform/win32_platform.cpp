/*
 * Implements the platform with Win32 calls, using the ANSI variants for paths. The object has no
 * fields; the program path is read on first use and then copied out of a static.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/program_path.h"

namespace pbx {
namespace {

class Win32Platform final : public Platform {
public:
    DateTime Now() override {
        SYSTEMTIME local;
        GetLocalTime(&local);
        return MakeDateTime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
    }

    void SleepMs(int32_t milliseconds) override {
        // A negative value cast to DWORD would become a sleep of weeks, hence the test.
        if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
    }

    bool ExecutablePath(char* out, size_t size) override {
        // GetModuleFileNameA returns 0 on failure and the full capacity when it cuts the path;
        // ProgramPath keeps neither.
        static const ProgramPath<MAX_PATH + 1> path([](char* text, size_t capacity) -> size_t {
            return GetModuleFileNameA(nullptr, text, static_cast<DWORD>(capacity));
        });
        return path.CopyTo(out, size);
    }

    bool AppendToFile(const char* path, const void* data, size_t size) override {
        HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        // An existing file opens with its pointer at the start, so without this move the new entry
        // would overwrite the oldest ones.
        bool ok = SetFilePointerEx(file, zero, nullptr, FILE_END) != 0;
        const char* bytes = static_cast<const char*>(data);
        while (ok && size > 0) {
            DWORD written = 0;
            // A write that succeeds with no bytes counts as a failure; otherwise the loop would
            // never end.
            if (!WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
                ok = false;
                break;
            }
            bytes += written;
            size -= written;
        }
        if (!CloseHandle(file)) ok = false;
        return ok;
    }

    char PathSeparator() const override { return '\\'; }

    void* Allocate(size_t size) override { return std::malloc(size); }
    void Release(void* block) override { std::free(block); }
};

}  // namespace

Platform& SystemPlatform() {
    static Win32Platform platform;
    return platform;
}

}  // namespace pbx
