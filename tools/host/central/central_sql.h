// The central schema's script (central.sql), built into the program; the
// package installs the same file as /usr/share/pbxlink/central.sql.
#pragma once

namespace pbxhost {

extern const char kCentralSql[];
inline constexpr int kCentralSchemaVersion = 1;

}  // namespace pbxhost
