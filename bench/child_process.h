// The programs a whole-process benchmark starts, reads and stops: standard
// input from /dev/null (or a descriptor given), standard output and error
// into one file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pbxbench {

// -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& args, const std::string& out, int stdinFd = -1);
std::string ReadAll(const std::string& path);
// SIGTERM, then SIGKILL after 10 s.
void Stop(pid_t pid);

}  // namespace pbxbench
