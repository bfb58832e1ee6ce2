// The exchange's wake-up reports as the desk reads them back, and the one
// rule for matching a stored room with one asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/reader.h"

namespace pbxhost {

// The exchange fills its four-character extension field with blanks and
// the report's extension is stored as it came ("103 "): a room is its text
// without them. Every place where a stored room meets one asked for
// compares through these.
std::string RoomOf(const std::string& extension);
bool SameRoom(const std::string& a, const std::string& b);

struct WakeUpReportRow {
    int64_t id = 0;
    std::optional<std::string> receivedAt;
    std::string code;
    std::string extension;  // as the exchange sent it
    std::optional<std::string> wakeUpAt;
    std::string status;
};

// The newest reports first, limit of them; of one room when given.
bool ReadWakeUpReports(Reader& reader, int64_t limit, const std::optional<std::string>& room,
                       std::vector<WakeUpReportRow>& reports, std::string& error);
// The reports of wake-ups from first to last ("YYYY-MM-DD HH:MM:SS", both
// included), oldest first.
bool ReadWakeUpReportsBetween(Reader& reader, const std::string& first, const std::string& last,
                              std::vector<WakeUpReportRow>& reports, std::string& error);

}  // namespace pbxhost
