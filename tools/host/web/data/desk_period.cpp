/*
 * Settles the day, month, range and extension of a query into one filter. The kinds are tried in
 * that order, so a filled-in day wins over a month and a month over a range, and a blank value
 * counts as not given. The caller's period is written only on success.
 */
#include "web/data/desk_period.h"

#include "web/texts/desk_language.h"

namespace pbxhost {
namespace {

// Tries the longest month first, so the first real date is the last day: a 30-day month fails on
// -31 and stops at -30.
std::optional<std::string> LastDayOf(const std::string& month) {
    for (const char* last : {"-31", "-30", "-29", "-28"})
        if (IsIsoDate(month + last)) return month + last;
    return std::nullopt;
}

}  // namespace

bool PeriodFromQuery(const QueryValue& query, const std::string& today, DeskPeriod& period, DeskSay& error) {
    DeskPeriod p;
    // A clerk may type a day in the Croatian form too.
    const auto asDay = [](std::optional<std::string> v) {
        // Text that cannot be converted stays as typed, so the error can show it.
        if (v && !v->empty())
            if (const auto iso = DayFromClerk(*v)) v = iso;
        return v;
    };
    const auto day = asDay(query("day"));
    auto month = query("month");
    if (month && !month->empty())
        if (const auto iso = MonthFromClerk(*month)) month = iso;
    const auto from = asDay(query("from"));
    const auto to = asDay(query("to"));
    const auto extension = query("extension");
    if (day && !day->empty()) {
        if (!IsIsoDate(*day)) {
            error = {&DeskMessages::dayForm, {*day}};
            return false;
        }
        p.day = *day;
        p.filter.from = p.filter.to = *day;
    } else if (month && !month->empty()) {
        // A month is valid when its first day is a date; the length test rules out longer text.
        if (month->size() != 7 || !IsIsoDate(*month + "-01")) {
            error = {&DeskMessages::monthForm, {*month}};
            return false;
        }
        p.month = *month;
        p.filter.from = *month + "-01";
        p.filter.to = LastDayOf(*month);
    } else if ((from && !from->empty()) || (to && !to->empty())) {
        // Either end may be missing, which leaves the range open on that side.
        for (const auto* v : {&from, &to}) {
            if (*v && !(*v)->empty() && !IsIsoDate(**v)) {
                error = {&DeskMessages::datesForm, {**v}};
                return false;
            }
        }
        if (from && !from->empty()) p.filter.from = *from;
        if (to && !to->empty()) p.filter.to = *to;
        // ISO dates sort as text. Equal ends pass and mean one day.
        if (p.filter.from && p.filter.to && *p.filter.to < *p.filter.from) {
            error = {&DeskMessages::endsBeforeStart, {}};
            return false;
        }
    } else {
        p.day = today;
        p.filter.from = p.filter.to = today;
        p.byDefault = true;
    }
    if (extension && !extension->empty()) {
        if (extension->size() > 16) {
            error = {&DeskMessages::extensionTooLong, {}};
            return false;
        }
        p.filter.extension = *extension;
    }
    period = p;
    return true;
}

bool PeriodFromQuery(const QueryValue& query, const std::string& today, DeskPeriod& period, std::string& error) {
    DeskSay say;
    if (PeriodFromQuery(query, today, period, say)) return true;
    error = MessageText(DeskLanguage::kEnglish, say);
    return false;
}

}  // namespace pbxhost
