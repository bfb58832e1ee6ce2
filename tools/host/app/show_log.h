// The log command: the stored log lines as the host printed them.
#pragma once

#include "app/host_options.h"

namespace pbxhost {

// 0 once printed (with --follow: runs until a signal ends it); 1 when the
// database cannot be read.
int ShowLog(const LogOptions& options);

}  // namespace pbxhost
