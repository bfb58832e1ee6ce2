// The log table read back: for the log command, oldest first, and for the
// front desk, the newest lines. One search for both: the lines whose text
// holds what is asked for, as it is written.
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
    bool newestFirst = false;          // in the order stored unless set
    std::optional<int64_t> limit;      // no limit: every line
};

bool ReadLogLines(Reader& reader, const LogQuery& query, const std::function<void(const LogLine&)>& each,
                  std::string& error);

}  // namespace pbxhost
