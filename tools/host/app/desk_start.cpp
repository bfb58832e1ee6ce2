/*
 * Turns a run's options into a start and a stop hook for the front desk. The start hook copies the
 * desk's settings out of the options, reads the token if a file is named, and puts a started desk
 * into holder; the stop hook acts on that same holder. With HTTP off the hooks come back as they
 * were made.
 */
#include "app/desk_start.h"

namespace pbxhost {

StationHooks FrontDeskHooks(const RunOptions& options, std::unique_ptr<FrontDesk>& holder) {
    StationHooks hooks;
    if (!options.http.enabled()) return hooks;
    // Options and holder are captured by reference, so both must outlive the hooks.
    hooks.start = [&options, &holder](Store& store, LiveState& live, Console& console, std::string& error) {
        DeskSettings settings;
        settings.where = options.http;
        settings.database = options.database;
        settings.tcp = options.link == LinkKind::kTcp;
        settings.language = options.deskLanguage;
        settings.hotelName = options.hotelName;
        settings.hotelAddress = options.hotelAddress;
        settings.classNames = options.classNames;
        settings.rooms = options.rooms;
        if (!options.http.tokenFile.empty() && !ReadDeskToken(options.http.tokenFile, settings.token, error)) {
            error = "cannot start the front desk: " + error;
            return false;
        }
        holder = std::make_unique<FrontDesk>(std::move(settings), store, live, console);
        if (!holder->Start(error)) {
            error = "cannot start the front desk: " + error;
            // Emptied so that the stop hook does not stop a desk that failed to start.
            holder.reset();
            return false;
        }
        const bool plain = !Encrypted(options.http) && !IsLoopback(options.http.address);
        console.Line("host: front desk at " + holder->Url() +
                     (options.http.tokenFile.empty() ? "" : " (log in with the access token)") +
                     (plain ? "; NOT ENCRYPTED: the access token and the session cross the network in plain text "
                              "(give --http-cert and --http-key for HTTPS)"
                            : ""));
        return true;
    };
    hooks.stop = [&holder] {
        if (holder) holder->Stop();
    };
    return hooks;
}

}  // namespace pbxhost
