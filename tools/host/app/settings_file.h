// The settings file of --config: one "name = value" a line, the name of a
// long option without its dashes; blank lines and lines starting with '#'
// are skipped.
#pragma once

#include <string>
#include <vector>

namespace pbxhost {

struct Setting {
    std::string name;
    std::string value;
    int line = 0;
};

// False with a message naming the file and line of the first bad line.
bool ReadSettingsFile(const std::string& path, std::vector<Setting>& settings, std::string& error);

}  // namespace pbxhost
