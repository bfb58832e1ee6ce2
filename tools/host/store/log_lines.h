// The log table read back, oldest first, for the log command.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "store/reader.h"

namespace pbxhost {

struct LogLine {
    int64_t id = 0;
    std::optional<std::string> loggedAt;
    std::string source;  // driver, link or host
    std::string text;
};

struct LogQuery {
    int64_t afterId = 0;               // only lines stored after this one
    std::optional<std::string> since;  // "YYYY-MM-DD HH:MM:SS": lines logged then or later
    std::optional<std::string> holding;  // lines whose text holds this, as it is written
};

// Each line in the order it was stored.
bool ReadLogLines(Reader& reader, const LogQuery& query, const std::function<void(const LogLine&)>& each,
                  std::string& error);

}  // namespace pbxhost
