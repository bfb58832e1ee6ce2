// SIGINT and SIGTERM ask the run to end; a second one ends the program at once.
#pragma once

#include <atomic>

namespace pbxhost {

// The flag must outlive the program's use of signals; it has to be lock-free.
void StopOnSignals(std::atomic<bool>& flag);

}  // namespace pbxhost
