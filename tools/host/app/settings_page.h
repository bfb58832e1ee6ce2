// pbxlink-host.conf(5): the settings file's manual page, made from the run's
// option table, so that it says what --help says.
#pragma once

#include <string>

namespace pbxhost {

// The page in roff (man(7)), for the given version.
std::string SettingsPage(const std::string& version);

}  // namespace pbxhost
