/*
 * Builds the front desk from the run's options and starts it. The result is null, with a message
 * in error, when the token file cannot be read or the desk does not start.
 */
#include "desk_start.h"

namespace pbxhost {

std::unique_ptr<FrontDesk> StartFrontDesk(const RunOptions& options, Store& store, Console& console,
                                          DeskLiveSource live, std::string& error) {
    DeskSettings settings;
    settings.where = options.http;
    settings.database = options.database;
    if (!options.http.tokenFile.empty() && !ReadDeskToken(options.http.tokenFile, settings.token, error))
        return nullptr;
    // Holds store by reference, so store must outlive the desk.
    QueueOrder queue = [&store](const HostCommand& command, int64_t& id, std::string& why) {
        return store.QueueCommand(command, id, why);
    };
    // settings is moved away here; the lines below read options instead.
    auto desk = std::make_unique<FrontDesk>(std::move(settings), std::move(queue), std::move(live), console);
    if (!desk->Start(error)) return nullptr;
    console.Line("host: front desk at " + desk->Url() +
                 (options.http.tokenFile.empty() ? "" : " (log in with the access token)"));
    return desk;
}

}  // namespace pbxhost
