#include "store/connection.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "store/store_schema.h"

namespace pbxhost {
namespace {

// A writer waits long for a lock: giving up loses a report. A reader on a
// write-ahead log hardly ever waits, and a page should not hang when it does.
constexpr int kWriterWaitMs = 5000;
constexpr int kReaderWaitMs = 2000;

std::string UserName() {
    const passwd* user = getpwuid(geteuid());
    return user != nullptr ? user->pw_name : std::to_string(geteuid());
}

// "OWNER:GROUP MODE" of a file or folder, and its group's name.
std::string Described(const std::string& path, std::string& groupName) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return path;
    const passwd* owner = getpwuid(info.st_uid);
    const struct group* members = getgrgid(info.st_gid);
    groupName = members != nullptr ? members->gr_name : std::to_string(info.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return path + " (" + (owner != nullptr ? owner->pw_name : std::to_string(info.st_uid)) + ":" + groupName + " " + mode + ")";
}

// A database this user may not reach or change, named with the user, the
// file or folder in the way and the fix, rather than taken for a missing one.
std::string PermissionFault(const std::string& path, bool writing) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string group;
    const std::string user = UserName();
    if (access(folder.c_str(), X_OK) != 0 || access(path.c_str(), R_OK) != 0) {
        const std::string blocker = access(folder.c_str(), X_OK) != 0 ? Described(folder, group) : Described(path, group);
        return "permission denied: the user " + user + " may not read " + blocker +
               "; the station's group may: adduser " + user + " " + group + " (then log in again)";
    }
    if (writing && access(path.c_str(), W_OK) != 0) {
        const std::string file = Described(path, group);
        struct stat info {};
        const passwd* owner = stat(path.c_str(), &info) == 0 ? getpwuid(info.st_uid) : nullptr;
        return "permission denied: the user " + user + " may read but not change " + file +
               "; run it as the database's owner: runuser -u " + (owner != nullptr ? owner->pw_name : "OWNER") +
               " -- pbxlink-host ...";
    }
    return "";
}

// path as the path of a file: URI, every byte but the plain ones escaped.
std::string FileUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) uri += static_cast<char>(c);
        else uri += std::string("%") + kHex[c >> 4] + kHex[c & 15];
    }
    return uri + "?immutable=1";
}

}  // namespace

bool OnReadOnlyMedia(const std::string& path) {
    struct statvfs media {};
    return statvfs(path.c_str(), &media) == 0 && (media.f_flag & ST_RDONLY) != 0;
}

sqlite3* OpenConnection(const std::string& path, Access access, std::string& error) {
    struct stat info {};
    if (access != Access::kCreate && stat(path.c_str(), &info) != 0) {
        const bool denied = errno == EACCES;
        error = denied ? PermissionFault(path, access != Access::kReadOnly) : "";
        if (error.empty()) error = "no database at " + path;
        return nullptr;
    }
    if (access == Access::kReadWrite) {
        error = PermissionFault(path, true);
        if (!error.empty()) return nullptr;
    }
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    if (access != Access::kReadOnly) flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (access == Access::kCreate) flags |= SQLITE_OPEN_CREATE;
    const bool frozen = access == Access::kReadOnly && OnReadOnlyMedia(path);
    if (frozen) flags |= SQLITE_OPEN_URI;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(frozen ? FileUri(path).c_str() : path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, access == Access::kReadOnly ? kReaderWaitMs : kWriterWaitMs);
    sqlite3_extended_result_codes(db, 1);
    return db;
}

bool SchemaKnown(int64_t version, std::string& error) {
    if (version <= kSchemaVersion) return true;
    error = "the database was made by a newer pbxlink-host (schema " + std::to_string(version) + ")";
    return false;
}

}  // namespace pbxhost
