#include "app/heap.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace pbxhost {
namespace {

constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kNoThreadCache[] = "glibc.malloc.tcache_count=0";

}  // namespace

void SetUpHeap() {
    mallopt(M_ARENA_MAX, 2);
    // Setting it also stops glibc raising it to the largest block freed.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
}

void TurnOffThreadCaches(char** argv) {
    // glibc reads its tunables once, as the program starts.
    const char* had = std::getenv(kTunables);
    if (had != nullptr && std::strstr(had, "glibc.malloc.tcache_count=") != nullptr) return;
    const std::string before = had != nullptr ? had : "";
    const std::string wanted = before.empty() ? kNoThreadCache : before + ":" + kNoThreadCache;
    // The file itself rather than /proc/self/exe, which a debugger or
    // valgrind may show as its own.
    char program[4096];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return;
    program[length] = '\0';
    if (setenv(kTunables, wanted.c_str(), 1) != 0) return;
    execv(program, argv);
    // Not started again: the environment as it was, for the programs the host runs.
    if (had != nullptr) setenv(kTunables, before.c_str(), 1);
    else unsetenv(kTunables);
}

void ReturnFreeHeapPages() { malloc_trim(0); }

}  // namespace pbxhost
