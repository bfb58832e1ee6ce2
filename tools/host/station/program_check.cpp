/*
 * Looks for an executable file under the given path or in the PATH directories, without starting
 * anything.
 */
#include "station/program_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pbxhost {
namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    // Directories commonly carry the execute bit too, so access alone would accept them; the test
    // for a regular file keeps them out.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool CheckProgramRuns(const std::string& program, std::string& error) {
    if (program.find('/') != std::string::npos) {
        if (IsExecutableFile(program)) return true;
        struct stat info {};
        // Looks again only to word the message: missing, not a file, or not permitted.
        if (stat(program.c_str(), &info) != 0) error = "the program " + program + " does not exist";
        else if (!S_ISREG(info.st_mode)) error = "the program " + program + " is not a file";
        else error = "the program " + program + " is not executable by this user";
        return false;
    }
    // posix_spawnp's own search path when PATH is unset.
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry means the current directory: "/bin::/usr/bin" has one in the middle, and
        // a PATH set to nothing is a single one.
        if (dir.empty()) dir = ".";
        if (IsExecutableFile(dir + "/" + program)) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    error = "the program '" + program + "' is not found in PATH (" + dirs + ") or is not executable";
    return false;
}

}  // namespace pbxhost
