// The clerk's language: which one a visitor gets, and the forms of its
// dates and amounts; the bill's rounding; the day a wake-up rings.
#include <gtest/gtest.h>

#include "web/desk_language.h"
#include "web/desk_page.h"
#include "web/desk_room_page.h"
#include "web/desk_texts.h"

namespace pbxhost::testing {
namespace {

// Checks the desk's language helpers as plain function calls, with no desk or database started.
// Most tests walk a table of inputs and expected results, so a new rule is usually one more row.
// The date and amount helpers turn stored forms into what a clerk reads, and the clerk's parsers
// go the other way, to ISO days and months. The text tables are checked for gaps in both
// languages.
constexpr DeskLanguage kHr = DeskLanguage::kCroatian;
constexpr DeskLanguage kEn = DeskLanguage::kEnglish;

TEST(DeskLanguage, TheQueryThenTheCookieThenAcceptLanguageThenTheDefault) {
    struct Case {
        std::optional<std::string> query;
        const char* cookie;
        const char* accept;
        DeskLanguage fallback, chosen;
    };
    // Rows worth tracing: in "de-DE, en;q=0.3, hr;q=0.8" German is not spoken and 0.8 beats 0.3,
    // so Croatian wins whatever the order. A region (hr-HR) and capitals (HR) still match, an
    // unknown cookie is passed over, and a malformed header ends at the default.
    for (const Case& c : {Case{"hr", "en", "en", kEn, kHr}, Case{"en", "hr", "hr", kHr, kEn},
                          Case{std::string("de"), "hr", "en", kEn, kHr},   // a language not spoken is passed over
                          Case{std::nullopt, "en", "hr", kHr, kEn}, Case{std::nullopt, "", "hr-HR,hr;q=0.9", kEn, kHr},
                          Case{std::nullopt, "", "de-DE, en;q=0.3, hr;q=0.8", kEn, kHr},
                          Case{std::nullopt, "", "HR", kEn, kHr}, Case{std::nullopt, "", "de, fr;q=0.5", kHr, kHr},
                          Case{std::nullopt, "xx", "", kHr, kHr}, Case{std::nullopt, "", ";;,q=,", kEn, kEn}}) {
        EXPECT_EQ(ChooseLanguage(c.query, c.cookie, c.accept, c.fallback), c.chosen)
            << c.query.value_or("-") << " " << c.cookie << " " << c.accept;
    }
}

TEST(DeskLanguage, DatesAndAmountsTakeTheLanguagesForm) {
    EXPECT_EQ(LocalDate(kHr, "2026-12-24"), "24.12.2026.");
    EXPECT_EQ(LocalDate(kHr, "2026-12-24 07:30:00"), "24.12.2026. 07:30:00");
    EXPECT_EQ(LocalDate(kHr, "2026-12"), "12.2026.");
    EXPECT_EQ(LocalDate(kEn, "2026-12-24 07:30:00"), "2026-12-24 07:30:00");
    // Text that is not a date in the expected form comes back unchanged, so an odd stored value is
    // still shown.
    for (const char* other : {"", "?", "2026-13-01", "2026-12-24T07:30", "20261224"})
        EXPECT_EQ(LocalDate(kHr, other), other);

    struct Amount {
        // Millionths of the currency unit: 1234500000 is 1234.50, and 105000 is 0.105, which
        // rounds up to 0.11.
        int64_t micros;
        const char* hr;
        const char* en;
    };
    for (const Amount& a : {Amount{1234500000, "1.234,50", "1,234.50"}, Amount{0, "0,00", "0.00"},
                            Amount{999990000, "999,99", "999.99"}, Amount{105000, "0,11", "0.11"},
                            Amount{1234567250000, "1.234.567,25", "1,234,567.25"}}) {
        EXPECT_EQ(LocalAmount(kHr, a.micros, "EUR"), a.hr);
        EXPECT_EQ(LocalAmount(kEn, a.micros, "EUR"), a.en);
    }
}

TEST(DeskLanguage, AClerksDayIsReadInEitherForm) {
    EXPECT_EQ(DayFromClerk("24.12.2026."), "2026-12-24");
    // The day comes first, so this is 1 February; the parts are padded to two digits and the final
    // dot may be left out.
    EXPECT_EQ(DayFromClerk("1.2.2026"), "2026-02-01");
    EXPECT_EQ(DayFromClerk(" 2026-02-01 "), "2026-02-01");
    EXPECT_EQ(DayFromClerk("29.2.2024."), "2024-02-29");
    for (const char* bad : {"29.2.2025.", "31.04.2026.", "0.1.2026.", "1.13.2026.", "12.2026.", "1.1.26.", "1..2026",
                            "1.1.2026..", "a.b.cccc.", "", "99999.1.2026."})
        EXPECT_FALSE(DayFromClerk(bad)) << bad;
    EXPECT_EQ(MonthFromClerk("12.2026."), "2026-12");
    EXPECT_EQ(MonthFromClerk("2026-02"), "2026-02");
    // Two parts make a month and three make a day, and neither parser takes the other's form.
    EXPECT_FALSE(MonthFromClerk("13.2026."));
    EXPECT_FALSE(MonthFromClerk("24.12.2026."));
    EXPECT_EQ(AddDays("2026-12-31", 1), "2027-01-01");
    EXPECT_EQ(AddDays("2024-03-01", -1), "2024-02-29");
}

TEST(DeskLanguage, EveryTextIsInBothTables) {
    // The table is nothing but texts: a missing one would be a null pointer on the page.
    constexpr size_t kTexts = sizeof(DeskTexts) / sizeof(const char*);
    for (DeskLanguage lang : {kHr, kEn}) {
        // Reads the struct as an array of pointers, so a member of another type in DeskTexts would
        // break both this cast and the count above.
        const auto* texts = reinterpret_cast<const char* const*>(&TextsFor(lang));
        for (size_t i = 0; i < kTexts; ++i) EXPECT_NE(texts[i], nullptr) << LanguageCode(lang) << " text " << i;
    }
    EXPECT_STRNE(TextsFor(kHr).calls, TextsFor(kEn).calls);
    EXPECT_EQ(Fill("%s at %s", {"101", "07:30"}), "101 at 07:30");
    // A placeholder without an argument becomes empty text and does not stay as %s.
    EXPECT_EQ(Fill("%s and %s", {"one"}), "one and ");
}

TEST(DeskBill, AmountsAreShownAtTheCurrencysMinorUnitInTheLanguagesForm) {
    // Halves round up: 1.005 gives 1,01, where rounding to even would give 1,00. The yen has no
    // decimals, so 1.5 gives 2, and the Kuwaiti dinar has three, so 1.0005 gives 1.001.
    EXPECT_EQ(LocalAmount(kHr, 1005000, "EUR"), "1,01");
    EXPECT_EQ(LocalAmount(kHr, 1004999, "EUR"), "1,00");
    EXPECT_EQ(LocalAmount(kHr, 1500000, "JPY"), "2");
    EXPECT_EQ(LocalAmount(kEn, 1000500, "KWD"), "1.001");
    EXPECT_EQ(LocalAmount(kEn, 0, "EUR"), "0.00");
}

}  // namespace
}  // namespace pbxhost::testing
