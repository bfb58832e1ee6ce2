// One CSV text field as the host's export and the trace reader write it.
#pragma once

#include <string>

namespace pbxcsv {

// Quoted, inner quotes doubled.
inline std::string CsvText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace pbxcsv
