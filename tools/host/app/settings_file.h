// The settings file of --config: one "name = value" a line, the name of a
// long option without its dashes; blank lines and lines starting with '#'
// are skipped. "include = FILE" reads FILE's settings in its place (a path
// relative to the including file's folder), so that instances share the
// station's common settings and override them below.
#pragma once

#include <string>
#include <vector>

namespace pbxhost {

struct Setting {
    std::string name;
    std::string value;
    int line = 0;
    std::string file;  // the file it is in (an included one's own)
};

// False with a message naming the file and line of the first bad line.
bool ReadSettingsFile(const std::string& path, std::vector<Setting>& settings, std::string& error);

}  // namespace pbxhost
