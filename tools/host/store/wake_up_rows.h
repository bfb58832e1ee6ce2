// The exchange's wake-up reports read back, for the desk and the status.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/reader.h"

namespace pbxhost {

// The exchange fills its four-character extension field with blanks and a
// report's extension is stored as it came ("103 "): a room is its text
// without them. Wherever a stored room meets one asked for, they are
// compared through these.
std::string RoomOf(const std::string& extension);
bool SameRoom(const std::string& a, const std::string& b);

struct StoredWakeUp {
    int64_t id = 0;
    std::optional<std::string> receivedAt;
    std::string code;
    std::string extension;
    std::optional<std::string> wakeUpAt;
    std::string status;
};

// The newest reports, newest first; of one room when given (as RoomOf compares).
bool ReadWakeUpReports(Reader& reader, int limit, const std::optional<std::string>& extension,
                       std::vector<StoredWakeUp>& reports, std::string& error);
// Reports whose wake-up time is from first to last, in the order stored.
bool ReadWakeUpReportsBetween(Reader& reader, const std::string& first, const std::string& last,
                              const std::function<void(const StoredWakeUp&)>& each, std::string& error);
// Reports stored on day or after it ("YYYY-MM-DD"); every one when none.
bool CountWakeUpReports(Reader& reader, const std::optional<std::string>& storedSince, int64_t& count,
                        std::string& error);

}  // namespace pbxhost
