// Whole copies of a database, for backup and restore.
#pragma once

#include <sqlite3.h>

#include <string>

namespace pbxhost {

// The file opens, passes SQLite's own check and is of this host's schema
// or an older one.
bool CheckCopy(const std::string& path, std::string& error);

// The database of the connection as of one moment into a new file at path,
// with the given mode; false with a message (the file may be left half made).
bool CopyDatabase(sqlite3* from, const std::string& path, unsigned mode, std::string& error);

}  // namespace pbxhost
