/*
 * Chooses the word form that goes with a number: PluralOf finds the category, FormOf the word, and
 * CountOf joins number and word.
 */
#include "web/desk_plural.h"

namespace pbxhost {

PluralCategory PluralOf(DeskLanguage language, int64_t n) {
    const int64_t i = n < 0 ? -n : n;
    if (language == DeskLanguage::kEnglish) return i == 1 ? PluralCategory::kOne : PluralCategory::kOther;
    const int64_t last = i % 10, lastTwo = i % 100;
    // The last two digits decide the exceptions: 21 is one but 111 is other, and 22 is few but 112
    // is other.
    if (last == 1 && lastTwo != 11) return PluralCategory::kOne;
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return PluralCategory::kFew;
    return PluralCategory::kOther;
}

const char* FormOf(DeskLanguage language, int64_t n, const PluralForms& forms) {
    switch (PluralOf(language, n)) {
        case PluralCategory::kOne: return forms.one;
        case PluralCategory::kFew: return forms.few;
        case PluralCategory::kOther: break;
    }
    return forms.other;
}

std::string CountOf(DeskLanguage language, int64_t n, const PluralForms& forms) {
    return std::to_string(n) + " " + FormOf(language, n, forms);
}

}  // namespace pbxhost
