// What the driver asks of the host's record before it calls anything.
#pragma once

#include "pbxlink/pbxlink.h"

namespace pbx {

// True when every callback the driver calls is filled in.
bool HasEveryCallback(const DriverHost& host);

}  // namespace pbx
