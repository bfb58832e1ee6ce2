// Putting a backup in place of the database, the old one kept beside it.
#pragma once

#include "app/host_options.h"

namespace pbxhost {

// 0 when restored; 1 when a host runs on the database, the file fails its
// check, or a copy cannot be made (the database is then as it was).
int RestoreDatabase(const RestoreOptions& options);

}  // namespace pbxhost
