// The exchange's wake-up reports read back, for the desk and the status.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/reader.h"

namespace pbxhost {

struct StoredWakeUp {
    int64_t id = 0;
    std::optional<std::string> receivedAt;
    std::string code;
    std::string extension;
    std::optional<std::string> wakeUpAt;
    std::string status;
};

// The newest reports, newest first; of one extension when given.
bool ReadWakeUpReports(Reader& reader, int limit, const std::optional<std::string>& extension,
                       std::vector<StoredWakeUp>& reports, std::string& error);
// Reports whose wake-up time is from first to last, in the order stored.
bool ReadWakeUpReportsBetween(Reader& reader, const std::string& first, const std::string& last,
                              const std::function<void(const StoredWakeUp&)>& each, std::string& error);
// Reports stored on day or after it ("YYYY-MM-DD"); every one when none.
bool CountWakeUpReports(Reader& reader, const std::optional<std::string>& storedSince, int64_t& count,
                        std::string& error);

}  // namespace pbxhost
