/*
 * Reads a settings file into one flat list, each entry stamped with its own file and line.
 * ReadSettingsFile starts ReadSettings at depth 0; an include line calls ReadSettings again on the
 * same list, so the included entries land where the include stands and later lines come after
 * them. Names are checked for their shape alone, not against the options there are. The first bad
 * line ends the whole read, and entries gathered before it stay in the caller's list.
 */
#include "app/settings_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace pbxhost {
namespace {

constexpr size_t kLongestLine = 4096;
// Deep enough for a common file and a site's own; a loop ends here.
constexpr int kDeepestInclude = 4;

// The carriage return counts as a blank, so a file with CRLF line ends reads the same.
std::string Trimmed(const std::string& text) {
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

bool ReadSettings(const std::string& path, std::vector<Setting>& settings, std::string& error, int depth) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the settings file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (text.size() > kLongestLine) {
            error = where + "line too long";
            return false;
        }
        const std::string line = Trimmed(text);
        if (line.empty() || line[0] == '#') continue;
        // The first '=' splits the line, so a value may hold more of them: "a = b=c" gives the
        // value "b=c".
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            error = where + "expected 'name = value', not '" + line + "'";
            return false;
        }
        Setting setting;
        setting.name = Trimmed(line.substr(0, equals));
        setting.value = Trimmed(line.substr(equals + 1));
        setting.line = number;
        setting.file = path;
        if (!IsName(setting.name)) {
            // A name such as keep_days fails only for its underscore, so the message offers
            // keep-days; the offer is made only when the dashed form would pass.
            std::string dashed = setting.name;
            for (char& c : dashed) c = c == '_' ? '-' : c;
            if (dashed != setting.name && IsName(dashed)) {
                error = where + "'" + setting.name + "' is not an option's name; did you mean '" + dashed + "'?";
                return false;
            }
            error = where + "'" + setting.name + "' is not an option's name (" +
                    (setting.name.rfind('-', 0) == 0 ? "write it without the dashes"
                                                      : "lower-case letters, digits and dashes") +
                    ")";
            return false;
        }
        if (setting.name == "include") {
            if (setting.value.empty()) {
                error = where + "include needs a file";
                return false;
            }
            // The first file is depth 0, so files at depths 0 to 4 are read and an include inside
            // depth 4 is refused.
            if (depth >= kDeepestInclude) {
                error = where + "include goes " + std::to_string(kDeepestInclude) + " files deep (a loop?)";
                return false;
            }
            // From /etc/pbxlink/hotel.conf, the value common.conf becomes
            // /etc/pbxlink/common.conf.
            const size_t slash = path.find_last_of('/');
            const std::string included = setting.value[0] == '/' || slash == std::string::npos
                                             ? setting.value
                                             : path.substr(0, slash + 1) + setting.value;
            if (!ReadSettings(included, settings, error, depth + 1)) {
                // An unreadable file has no line to name, so the include line is put in front. The
                // message then no longer begins with "cannot read", and outer levels pass it on
                // unchanged.
                if (error.rfind("cannot read", 0) == 0) error = where + error;
                return false;
            }
            continue;
        }
        settings.push_back(std::move(setting));
    }
    // getline ends the loop on a read error just as at the end of the file; bad() tells the two
    // apart.
    if (in.bad()) {
        error = "cannot read the settings file " + path;
        return false;
    }
    return true;
}

}  // namespace

bool ReadSettingsFile(const std::string& path, std::vector<Setting>& settings, std::string& error) {
    return ReadSettings(path, settings, error, 0);
}

}  // namespace pbxhost
