/*
 * Reads report bodies from a text file, one to a line, and turns escapes into bytes. ReadScript
 * picks the lines and gives each to ParseScriptLine, whose reason it extends with path and line
 * number. The first bad line ends the reading.
 */
#include "script.h"

#include <fstream>

namespace pbxsim {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseScriptLine(const std::string& line, std::string& body, std::string& error) {
    body.clear();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            body += line[i];
            continue;
        }
        if (i + 1 < line.size() && line[i + 1] == '\\') {
            body += '\\';
            ++i;
            continue;
        }
        // The length test comes first, so an escape cut off by the end of the line is an error.
        // "\x0D" gives 0 * 16 + 13, byte 13; the loop's own step passes the fourth character.
        if (i + 3 < line.size() && line[i + 1] == 'x' && HexValue(line[i + 2]) >= 0 && HexValue(line[i + 3]) >= 0) {
            body += static_cast<char>(HexValue(line[i + 2]) * 16 + HexValue(line[i + 3]));
            i += 3;
            continue;
        }
        // Columns count from 1 and point at the backslash.
        error = "bad escape at column " + std::to_string(i + 1) + " (use \\xHH or \\\\)";
        return false;
    }
    return true;
}

bool ReadScript(const std::string& path, std::vector<std::string>& bodies, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the script " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Tested before escapes are resolved, so a body that starts with '#' can be written with
        // "\x23".
        if (line.empty() || line[0] == '#') continue;
        std::string body;
        std::string lineError;
        if (!ParseScriptLine(line, body, lineError)) {
            error = path + ":" + std::to_string(number) + ": " + lineError;
            // Bodies from the lines before this one stay in the vector.
            return false;
        }
        bodies.push_back(body);
    }
    return true;
}

}  // namespace pbxsim
