// The period of calls a page or an API call asks for.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "station/csv_export.h"
#include "web/texts/desk_texts.h"

namespace pbxhost {

struct DeskPeriod {
    ExportFilter filter;
    std::string day;        // as asked, for the form: YYYY-MM-DD
    std::string month;      // YYYY-MM
    bool byDefault = false;  // none was asked for: today
};

using QueryValue = std::function<std::optional<std::string>(const std::string& name)>;

// day=YYYY-MM-DD, month=YYYY-MM, or from= and to= (the export's); today
// when none is given; extension= narrows it. False with a message.
bool PeriodFromQuery(const QueryValue& query, const std::string& today, DeskPeriod& period, DeskSay& error);
// The same, its message in English.
bool PeriodFromQuery(const QueryValue& query, const std::string& today, DeskPeriod& period, std::string& error);

}  // namespace pbxhost
