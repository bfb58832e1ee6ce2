// The chain in a station's run: the outbox made on its database and the
// forwarder started, woken by each record the store takes.
#pragma once

#include <memory>
#include <string>

#include "central/central_options.h"
#include "central/forwarder.h"
#include "common/console.h"
#include "store/store.h"

namespace pbxhost {

// Nothing (and true) when options has no central database. refused: the
// password file itself was refused, which no restart mends.
bool StartCentral(const CentralOptions& options, Store& store, Console& console, std::unique_ptr<Forwarder>& out,
                  bool& refused, std::string& error);

}  // namespace pbxhost
