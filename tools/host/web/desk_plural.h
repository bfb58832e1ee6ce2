// Plural forms by CLDR's rules for whole numbers: Croatian one / few /
// other (1, 21, 101 one; 2-4, 22-24 few; 11-14 and the rest other),
// English one / other.
#pragma once

#include <cstdint>
#include <string>

#include "web/desk_language.h"

namespace pbxhost {

enum class PluralCategory { kOne, kFew, kOther };

PluralCategory PluralOf(DeskLanguage language, int64_t n);

// The three forms of a word; English leaves few the same as other.
struct PluralForms {
    const char* one;
    const char* few;
    const char* other;
};

// "1 poziv", "3 poziva", "11 poziva"; "1 call", "2 calls".
std::string CountOf(DeskLanguage language, int64_t n, const PluralForms& forms);
// The form alone, for a number shown apart from its word.
const char* FormOf(DeskLanguage language, int64_t n, const PluralForms& forms);

}  // namespace pbxhost
