/*
 * Checks the central settings for consistency and answers with a message for the user, or an empty
 * string; CheckCentralOptions looks at the combination and leaves the connection string to
 * CheckConninfo.
 */
#include "central/central_options.h"

#include "central/central_link.h"

namespace pbxhost {

std::string CheckCentralOptions(const CentralOptions& options) {
    if (!options.enabled()) {
        // These settings have no effect without a connection string, so a lone one is reported,
        // not silently ignored.
        if (!options.stationId.empty() || !options.passwordFile.empty() || !options.onBacklog.empty())
            return "--station-id, --central-password-file and --on-central-backlog need --central";
        return "";
    }
    if (options.stationId.empty()) return "--central needs --station-id NAME, the station's name in the chain";
    return CheckConninfo(options.conninfo);
}

std::string CheckConninfo(const std::string& conninfo) {
    bool hasPassword = false;
    const std::string why = ParseConninfo(conninfo, hasPassword);
    if (!why.empty()) return "--central: " + why;
    if (hasPassword)
        return "--central: the connection string holds a password; put it in --central-password-file FILE "
               "(or libpq's PGPASSFILE) instead";
    return "";
}

}  // namespace pbxhost
