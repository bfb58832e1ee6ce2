// The clerk's language: which one a request gets, and the forms its dates
// and amounts take. Croatian: 24.12.2026. and 1.234,50; English:
// 2026-12-24 and 1,234.50.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pbxhost {

enum class DeskLanguage { kEnglish, kCroatian };

// Where a language asked for by ?lang= is kept for the next requests.
constexpr char kLanguageCookie[] = "pbxlink_lang";

// "hr" or "en".
bool ParseDeskLanguage(const std::string& text, DeskLanguage& language);
const char* LanguageCode(DeskLanguage language);

// ?lang= first, then the cookie's value, then the first of Accept-Language's
// that the desk speaks (by weight), then the station's default.
DeskLanguage ChooseLanguage(const std::optional<std::string>& query, const std::string& cookie,
                            const std::string& acceptLanguage, DeskLanguage fallback);

// A day, month or time as the store writes it ("2026-12-24",
// "2026-12-24 07:30:00", "2026-12"), in the language's form; any other text
// as it is.
std::string LocalDate(DeskLanguage language, const std::string& iso);
// A day typed by a clerk, in either form ("24.12.2026." or "2026-12-24"),
// as YYYY-MM-DD; none when it is neither.
std::optional<std::string> DayFromClerk(const std::string& text);
// A month: "12.2026." or "2026-12", as YYYY-MM.
std::optional<std::string> MonthFromClerk(const std::string& text);

// An amount with its thousands grouped: "1.234,50" or "1,234.50".
std::string LocalAmount(DeskLanguage language, int64_t micros, const std::string& currency);

}  // namespace pbxhost

namespace pbxhost {
// The day so many days after a YYYY-MM-DD day (before it when negative).
std::string AddDays(const std::string& day, int days);
inline std::string NextDay(const std::string& day) { return AddDays(day, 1); }
}  // namespace pbxhost
