/*
 * Builds the forwarding chain in the order its parts depend on: password, outbox, forwarder, and
 * last the store's hook that wakes it.
 */
#include "central/central_station.h"

#include "central/password_file.h"
#include "store/outbox.h"

namespace pbxhost {

bool StartCentral(const CentralOptions& options, Store& store, Console& console, std::unique_ptr<Forwarder>& out,
                  bool& refused, std::string& error) {
    refused = false;
    if (!options.enabled()) return true;
    std::string password;
    if (!options.passwordFile.empty() && !ReadCentralPassword(options.passwordFile, password, error)) {
        refused = true;
        return false;
    }
    std::string localId;
    if (!EnableOutbox(store, localId, error)) {
        error = "the outbox cannot be made: " + error;
        return false;
    }
    auto forwarder = std::make_unique<Forwarder>(options, std::move(password), localId, console);
    if (!forwarder->Start(store.path(), error)) {
        error = "the outbox cannot be opened: " + error;
        return false;
    }
    // The hook keeps a plain pointer. Moving the unique_ptr into out does not move the object, but
    // the forwarder has to outlive the store's calls to it.
    Forwarder* wake = forwarder.get();
    store.OnRecordStored([wake] { wake->Wake(); });
    out = std::move(forwarder);
    return true;
}

}  // namespace pbxhost
