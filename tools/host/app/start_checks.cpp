/*
 * Tries out what a run depends on and stops at the first failure, with the reason in error: the
 * alert programs, then the database's directory, then the front desk's token and key files. The
 * desk's files are looked at only when the desk is enabled, so a path left in the settings of a
 * disabled desk does not stop the run. What is read from them is dropped on return; only the
 * success of reading counts here.
 */
#include "app/start_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/secret_file.h"
#include "station/program_check.h"
#include "web/desk_options.h"

namespace pbxhost {
namespace {

bool CheckDatabaseDirectory(const std::string& database, std::string& error) {
    const size_t slash = database.find_last_of('/');
    // "hotel.db" gives ".", "/hotel.db" gives "/", and "/var/lib/hotel.db" gives "/var/lib".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : database.substr(0, slash);
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0) {
        if (errno == ENOENT)
            error = "the database's directory " + dir + " does not exist: create it (mkdir -p " + dir +
                    ", writable by the user the host runs as) or give another --database";
        else error = "the database's directory " + dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "the database's directory " + dir + " is not a directory";
        return false;
    }
    // SQLite writes its journal beside the file.
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        error = "the database's directory " + dir + " is not writable by this user (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

}  // namespace

bool CheckBeforeStart(const RunOptions& options, std::string& error) {
    // The loop goes over addresses, so that comparing alert with &options.onLinkDown tells which
    // option to name in the message.
    for (const auto* alert : {&options.onLinkDown, &options.onLinkUp}) {
        // An empty list means no alert is set; it must be skipped before front(), which needs an
        // element.
        if (alert->empty()) continue;
        std::string why;
        if (!CheckProgramRuns(alert->front(), why)) {
            error = (alert == &options.onLinkDown ? "--on-link-down: " : "--on-link-up: ") + why;
            return false;
        }
    }
    if (!options.central.onBacklog.empty() && !CheckProgramRuns(options.central.onBacklog.front(), error)) {
        // CheckProgramRuns has put its reason in error already; the option's name goes in front of
        // it.
        error = "--on-central-backlog: " + error;
        return false;
    }
    if (!CheckDatabaseDirectory(options.database, error)) return false;
    if (options.http.enabled() && !options.http.tokenFile.empty()) {
        std::string token;
        if (!ReadDeskToken(options.http.tokenFile, token, error)) {
            error = "cannot start the front desk: " + error;
            return false;
        }
    }
    // Refused here, not at the desk's start, so that it ends as a setting does (status 4).
    if (options.http.enabled() && !options.http.keyFile.empty()) {
        std::string key;
        if (!ReadSecretFile(options.http.keyFile, "the private key", key, error)) {
            error = "cannot start the front desk: " + error;
            return false;
        }
    }
    return true;
}

}  // namespace pbxhost
