// Call records for billing as CSV (RFC 4180: CRLF, every text quoted).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace pbxhost {

struct ExportFilter {
    std::optional<std::string> from;  // "YYYY-MM-DD", first day included
    std::optional<std::string> to;    // "YYYY-MM-DD", last day included
    std::optional<std::string> extension;
};

// A call belongs to the day it started; one whose start the exchange sent
// as an impossible date belongs to the day it was received.
bool ExportCalls(const std::string& database, const ExportFilter& filter, std::FILE* out, long& rows,
                 std::string& error);

// One CSV text field: quoted, inner quotes doubled.
std::string CsvText(const std::string& text);

// True for a real calendar date written YYYY-MM-DD.
bool IsIsoDate(const std::string& text);

}  // namespace pbxhost
