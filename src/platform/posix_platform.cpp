/*
 * Implements the platform with POSIX calls: local clock, sleep, program path, file appends and
 * heap. The single object has no fields of its own; only the program path is kept between calls,
 * in a static filled on first use.
 */
#include <fcntl.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/program_path.h"

namespace pbx {
namespace {

class PosixPlatform final : public Platform {
public:
    DateTime Now() override {
        const time_t seconds = time(nullptr);
        struct tm local;
        if (localtime_r(&seconds, &local) == nullptr) return DateTime{0.0, 1};
        // tm_year counts from 1900 and tm_mon from 0; a leap second, 60, is held to 59.
        return MakeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            local.tm_sec > 59 ? 59 : local.tm_sec);
    }

    void SleepMs(int32_t milliseconds) override {
        if (milliseconds <= 0) return;
        struct timespec rest{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
        // nanosleep leaves the unslept time in rest, so a signal does not shorten the pause.
        while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
        }
    }

    bool ExecutablePath(char* out, size_t size) override {
        // readlink adds no terminator and returns the full capacity when it had to cut the path,
        // which ProgramPath then treats as not fitting.
        static const ProgramPath<PATH_MAX> path([](char* text, size_t capacity) -> size_t {
            const ssize_t n = readlink("/proc/self/exe", text, capacity);
            return n > 0 ? static_cast<size_t>(n) : 0;
        });
        return path.CopyTo(out, size);
    }

    bool AppendToFile(const char* path, const void* data, size_t size) override {
        const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const char* bytes = static_cast<const char*>(data);
        bool ok = true;
        while (size > 0) {
            // write may take only part of the data, so the loop goes on from the first unwritten
            // byte.
            const ssize_t n = write(fd, bytes, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            bytes += n;
            size -= static_cast<size_t>(n);
        }
        if (close(fd) != 0) ok = false;
        return ok;
    }

    char PathSeparator() const override { return '/'; }

    void* Allocate(size_t size) override { return std::malloc(size); }
    void Release(void* block) override { std::free(block); }
};

}  // namespace

Platform& SystemPlatform() {
    static PosixPlatform platform;
    return platform;
}

}  // namespace pbx
