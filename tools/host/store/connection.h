// Every connection to a database file is made here, so that all of them wait
// for a lock alike, report errors alike and refuse a file they must not touch.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace pbxhost {

enum class Access {
    kCreate,     // read and write; the file is made when missing
    kReadWrite,  // read and write a file that exists
    kReadOnly,   // read a file that exists: never writes it, and on a
                 // write-ahead log never holds up the writer
};

// Null with error set when the file cannot be opened; a file that must
// exist and does not is "no database at PATH", one this user may not reach
// (or, read-write, change) says so, with the fix. A read-write connection may
// be shared between threads, a read-only one is for one thread at a time.
sqlite3* OpenConnection(const std::string& path, Access access, std::string& error);

// Whether the file lies on a file system mounted read-only (a backup on
// read-only media). A read-only connection then reads it as an immutable,
// frozen copy: SQLite could neither lock it nor make its side files there.
bool OnReadOnlyMedia(const std::string& path);

// False with error set when the database was made by a newer host, whose
// file this one must leave as it is.
bool SchemaKnown(int64_t version, std::string& error);

}  // namespace pbxhost
