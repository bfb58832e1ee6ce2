/*
 * Turns a settings file into a list of names and values with their line numbers. ReadSettingsFile
 * trims each line, splits it and checks the form of the name; whether an option of that name
 * exists is not decided here. Reading stops at the first bad line, and the settings before it stay
 * in the vector.
 */
#include "app/settings_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace pbxhost {
namespace {

constexpr size_t kLongestLine = 4096;

std::string Trimmed(const std::string& text) {
    // The carriage return is trimmed too, so files with CRLF line ends read the same.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool IsName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return name[0] != '-';
}

}  // namespace

bool ReadSettingsFile(const std::string& path, std::vector<Setting>& settings, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the settings file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // Measured before trimming: 4096 characters pass, 4097 do not.
        if (text.size() > kLongestLine) {
            error = where + "line too long";
            return false;
        }
        const std::string line = Trimmed(text);
        if (line.empty() || line[0] == '#') continue;
        // The first equals sign splits the line, so a value may hold more of them: "a = b=c" gives
        // "b=c". A '#' after a value is part of it.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            error = where + "expected 'name = value', not '" + line + "'";
            return false;
        }
        Setting setting;
        setting.name = Trimmed(line.substr(0, equals));
        setting.value = Trimmed(line.substr(equals + 1));
        setting.line = number;
        if (!IsName(setting.name)) {
            error = where + "'" + setting.name + "' is not an option's name (" +
                    (setting.name.rfind('-', 0) == 0 ? "write it without the dashes"
                                                      : "lower-case letters, digits and dashes") +
                    ")";
            return false;
        }
        settings.push_back(std::move(setting));
    }
    // getline ends the loop both at the end of the file and on a read error; bad() tells them
    // apart.
    if (in.bad()) {
        error = "cannot read the settings file " + path;
        return false;
    }
    return true;
}

}  // namespace pbxhost
