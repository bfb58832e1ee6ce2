// Files that hold the guests' dialled numbers (exports, bills) are the
// station's group's at most, whatever the umask: 0640, as the database and
// its backups are.
#pragma once

#include <cstdio>
#include <string>

namespace pbxhost {

// path opened for writing from its start, at most 0640 (an existing file is
// narrowed too); null with error set (path: reason).
std::FILE* OpenGuestFile(const std::string& path, std::string& error);

}  // namespace pbxhost
