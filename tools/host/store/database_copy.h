// Whole copies of a database, for backup and restore.
#pragma once

#include <string>

#include "store/reader.h"

namespace pbxhost {

// The file opens, passes SQLite's own check and is of this host's schema
// or an older one.
bool CheckCopy(const std::string& path, std::string& error);

// The database as of one moment into a new file at path, with the given
// mode; false with a message (the file may be left half made). From a
// reader, the copy is of its read; from a path, of a read-only connection.
bool CopyDatabase(Reader& from, const std::string& path, unsigned mode, std::string& error);
bool CopyDatabase(const std::string& from, const std::string& path, unsigned mode, std::string& error);

}  // namespace pbxhost
