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

// As CsvText, for a file a spreadsheet opens: a cell that would start with
// =, +, -, @, TAB or CR is read by it as a formula, so it gets the usual
// single quote in front. Only the file's copy changes, never the stored value.
inline std::string CsvCellText(const std::string& text) {
    const bool formula = !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                                           text[0] == '\t' || text[0] == '\r');
    return CsvText(formula ? "'" + text : text);
}

}  // namespace pbxcsv
