// What a run needs from the machine, checked before anything is opened or
// any alert runs, so that a bad setting never costs a link-up and an alert.
#pragma once

#include <string>

#include "app/host_options.h"

namespace pbxhost {

// False with a message: the alert programs, the database's directory, the
// desk's token file.
bool CheckBeforeStart(const RunOptions& options, std::string& error);

}  // namespace pbxhost
