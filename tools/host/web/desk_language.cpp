/*
 * Picks Croatian or English for a request and converts dates, months and amounts between the form
 * a clerk sees and the plain form used inside the program. LocalDate and LocalAmount write values
 * out; DayFromClerk and MonthFromClerk read them in and accept the ISO form as well. These two
 * check the shape by hand and leave the last word on the assembled date to IsIsoDate. No state is
 * kept between calls.
 */
#include "web/desk_language.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "common/host_time.h"
#include "station/money.h"

namespace pbxhost {
namespace {

// The bounds test comes first, so a text that is too short gives false and the loop does not index
// past its end.
bool Digits(const std::string& text, size_t at, size_t count) {
    if (at + count > text.size()) return false;
    for (size_t i = at; i < at + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The cast to unsigned char is needed because a plain char above 0x7F may be negative, and tolower
// is undefined for such values.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The weight of one Accept-Language item ("hr;q=0.8"): 1 without one.
double Weight(const std::string& parameters) {
    // Text after q= that is no number makes strtod return 0, and ChooseLanguage does not pick an
    // item of weight 0.
    const size_t q = parameters.find("q=");
    if (q == std::string::npos) return 1.0;
    return std::strtod(parameters.c_str() + q + 2, nullptr);
}

// Splits "D.M.YYYY." (the last dot optional) into its numbers.
bool DottedParts(const std::string& text, int count, int* parts) {
    size_t at = 0;
    for (int k = 0; k < count; ++k) {
        const size_t start = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        // The limit of four digits leaves room for a year and keeps atoi well within range. An
        // empty run, as in "30..2026", is refused.
        if (at == start || at - start > 4) return false;
        parts[k] = std::atoi(text.substr(start, at - start).c_str());
        if (k + 1 < count) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
            while (at < text.size() && text[at] == ' ') ++at;  // "30. 12. 2026."
        }
    }
    // Nothing may follow the optional last dot, so "30.12.2026 x" fails; callers trim outer blanks
    // first.
    if (at < text.size() && text[at] == '.') ++at;
    return at == text.size();
}

// Only the last two digits survive: 7 gives "07" but 123 gives "23", so callers must test the
// range of the number themselves.
std::string TwoDigits(int n) { return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10); }

}  // namespace

// On false the language argument is left untouched, so a caller must not read it unless it was set
// before.
bool ParseDeskLanguage(const std::string& text, DeskLanguage& language) {
    if (text == "hr") language = DeskLanguage::kCroatian;
    else if (text == "en") language = DeskLanguage::kEnglish;
    else return false;
    return true;
}

const char* LanguageCode(DeskLanguage language) { return language == DeskLanguage::kCroatian ? "hr" : "en"; }

// The sources are tried in the order query, cookie, header, fallback. An unknown language in the
// query or the cookie is no error; the next source decides.
DeskLanguage ChooseLanguage(const std::optional<std::string>& query, const std::string& cookie,
                            const std::string& acceptLanguage, DeskLanguage fallback) {
    DeskLanguage chosen;
    if (query && ParseDeskLanguage(*query, chosen)) return chosen;
    if (ParseDeskLanguage(cookie, chosen)) return chosen;
    double best = 0;
    bool found = false;
    size_t start = 0;
    // With <= an empty header is handled as one empty item. After the last item start becomes size
    // + 1, which ends the loop.
    while (start <= acceptLanguage.size()) {
        size_t end = acceptLanguage.find(',', start);
        if (end == std::string::npos) end = acceptLanguage.size();
        const std::string item = acceptLanguage.substr(start, end - start);
        const size_t semicolon = item.find(';');
        std::string tag = Lower(Trim(item.substr(0, semicolon)));
        // Only the main language counts, so hr-HR becomes hr. Without a dash find returns npos and
        // the whole tag is kept.
        tag = tag.substr(0, tag.find('-'));
        const double weight = semicolon == std::string::npos ? 1.0 : Weight(item.substr(semicolon));
        DeskLanguage language;
        // The strict comparison lets the first of two equal weights win and drops q=0. For
        // "de,en;q=0.7,hr;q=0.9" de is not known, en sets best to 0.7 and hr then replaces it.
        if (weight > best && ParseDeskLanguage(tag, language)) {
            best = weight;
            chosen = language;
            found = true;
        }
        start = end + 1;
    }
    return found ? chosen : fallback;
}

// In Croatian 2026-12 becomes 12.2026. and 2027-01-02 08:15:00 becomes 2.1.2027. 08:15:00, as the
// text after the date is carried over. Text of another shape comes back unchanged.
std::string LocalDate(DeskLanguage language, const std::string& iso) {
    if (language == DeskLanguage::kEnglish) return iso;
    const bool month = iso.size() == 7 && Digits(iso, 0, 4) && iso[4] == '-' && Digits(iso, 5, 2);
    // Croatian writes a day and a month without a leading zero: 2.1.2027.
    const auto number = [&iso](size_t at) { return std::to_string(std::atoi(iso.substr(at, 2).c_str())); };
    if (month) return number(5) + "." + iso.substr(0, 4) + ".";
    if (iso.size() < 10 || !IsIsoDate(iso.substr(0, 10))) return iso;
    if (iso.size() > 10 && iso[10] != ' ') return iso;
    return number(8) + "." + number(5) + "." + iso.substr(0, 4) + "." + iso.substr(10);
}

std::optional<std::string> DayFromClerk(const std::string& given) {
    const std::string text = Trim(given);
    if (IsIsoDate(text)) return text;
    int parts[3];
    // The parts are day, month and year. A year from 1000 on has the four digits the ISO form
    // needs without padding.
    if (!DottedParts(text, 3, parts) || parts[2] < 1000) return std::nullopt;
    const std::string iso = std::to_string(parts[2]) + "-" + TwoDigits(parts[1]) + "-" + TwoDigits(parts[0]);
    // The range is tested on the numbers themselves, because TwoDigits would have turned day 101
    // into 01 and made it look valid.
    if (parts[0] > 31 || parts[1] > 12 || !IsIsoDate(iso)) return std::nullopt;
    return iso;
}

std::optional<std::string> MonthFromClerk(const std::string& given) {
    const std::string text = Trim(given);
    // Adding a first day makes the month a whole date that IsIsoDate can judge.
    if (text.size() == 7 && IsIsoDate(text + "-01")) return text;
    int parts[2];
    if (!DottedParts(text, 2, parts) || parts[1] < 1000 || parts[0] > 12) return std::nullopt;
    const std::string iso = std::to_string(parts[1]) + "-" + TwoDigits(parts[0]);
    if (!IsIsoDate(iso + "-01")) return std::nullopt;
    return iso;
}

std::string LocalAmount(DeskLanguage language, int64_t micros, const std::string& currency) {
    const std::string plain = FormatMoney(micros, currency);
    const size_t point = plain.find('.');
    const std::string whole = plain.substr(0, point);
    const char group = language == DeskLanguage::kCroatian ? '.' : ',';
    std::string out;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A separator goes in where the characters left are a multiple of three: 12345.60 becomes
        // 12.345,60 in Croatian and 12,345.60 in English.
        if (i > 0 && (whole.size() - i) % 3 == 0) out += group;
        out += whole[i];
    }
    if (point != std::string::npos) out += (language == DeskLanguage::kCroatian ? ',' : '.') + plain.substr(point + 1);
    return out;
}

}  // namespace pbxhost

#include "shared/civil_date.h"

namespace pbxhost {

// Counting in days makes month and year ends need no case of their own: 2026-12-31 plus 1 gives
// 2027-01-01. A negative count goes back, and text that is no ISO date is returned as it came.
std::string AddDays(const std::string& day, int days) {
    if (!IsIsoDate(day)) return day;
    const int64_t n = pbxcivil::DaysFromCivil(std::atoi(day.substr(0, 4).c_str()), std::atoi(day.substr(5, 2).c_str()),
                                              std::atoi(day.substr(8, 2).c_str()));
    const pbxcivil::CivilDate d = pbxcivil::CivilFromDays(n + days);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

}  // namespace pbxhost
