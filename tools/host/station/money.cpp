/*
 * Converts money between text and whole millionths of a unit, and rounds it to a currency's minor
 * unit. ParseAmount reads what a person typed; FormatAmount writes the exact value back, while
 * FormatMoney rounds first and writes the currency's own decimals. Rounding, step and printed
 * digits all come from MinorUnitDigits, so they agree for a given currency.
 */
#include "station/money.h"


namespace pbxhost {
namespace {
// Must stay the power of ten of kUnit, since parsing and padding count digits with one and divide
// by the other.
constexpr int kDecimals = 6;
constexpr int64_t kUnit = 1000000;
constexpr int64_t kLargestWhole = 999999999;
}  // namespace

bool ParseAmount(const std::string& text, int64_t& micros, std::string& error) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // Refuses ".5" and "3." alike. The nine-digit limit also keeps stoll below from overflowing.
    bool digits = !whole.empty() && whole.size() <= 9 && (point == std::string::npos || !fraction.empty());
    for (unsigned char c : whole + fraction) digits = digits && c >= '0' && c <= '9';
    if (!digits || fraction.size() > kDecimals) {
        error = "an amount is written like 0.25 (digits, a point, at most six decimals), not '" + text + "'";
        return false;
    }
    int64_t value = std::stoll(whole);
    if (value > kLargestWhole) {
        error = "the amount '" + text + "' is too large";
        return false;
    }
    int64_t part = 0;
    // Pads the fraction on the right to six digits: "25" becomes 250000, "035" becomes 35000.
    for (size_t i = 0; i < kDecimals; ++i) part = part * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    micros = value * kUnit + part;
    return true;
}

std::string FormatAmount(int64_t micros) {
    const bool negative = micros < 0;
    // Two's complement: the magnitude of the most negative value still fits unsigned.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(micros) : static_cast<uint64_t>(micros);
    std::string fraction = std::to_string(magnitude % kUnit);
    // Restores the leading zeros the number lost: a remainder of 50000 becomes "050000" and is
    // then trimmed to "05".
    fraction.insert(0, kDecimals - fraction.size(), '0');
    while (fraction.size() > 2 && fraction.back() == '0') fraction.pop_back();
    return (negative ? "-" : "") + std::to_string(magnitude / kUnit) + "." + fraction;
}

bool IsCurrencyCode(const std::string& text) {
    if (text.size() != 3) return false;
    for (char c : text)
        if (c < 'A' || c > 'Z') return false;
    return true;
}

int MinorUnitDigits(const std::string& currency) {
    struct Exponent {
        const char* code;
        int digits;
    };
    // The common currencies whose minor unit is not a hundredth.
    static const Exponent kOthers[] = {
        {"BHD", 3}, {"BIF", 0}, {"CLF", 4}, {"CLP", 0}, {"DJF", 0}, {"GNF", 0}, {"IQD", 3}, {"ISK", 0},
        {"JOD", 3}, {"JPY", 0}, {"KMF", 0}, {"KRW", 0}, {"KWD", 3}, {"LYD", 3}, {"OMR", 3}, {"PYG", 0},
        {"RWF", 0}, {"TND", 3}, {"UGX", 0}, {"UYI", 0}, {"UYW", 4}, {"VND", 0}, {"VUV", 0}, {"XAF", 0},
        {"XOF", 0}, {"XPF", 0},
    };
    for (const Exponent& e : kOthers)
        if (currency == e.code) return e.digits;
    return 2;
}

namespace {

int64_t StepOf(const std::string& currency) {
    // Millionths in one minor unit: 10000 for EUR, 1000 for KWD, 1000000 for JPY.
    int64_t step = kUnit;
    for (int i = 0; i < MinorUnitDigits(currency); ++i) step /= 10;
    return step;
}

}  // namespace

int64_t RoundedToMinorUnit(int64_t micros, const std::string& currency) {
    const int64_t step = StepOf(currency);
    const bool negative = micros < 0;
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(micros) : static_cast<uint64_t>(micros);
    // Adding half a step before the whole division rounds halves up: for EUR, 2275000 + 5000 =
    // 2280000, which is 228 steps. Working on the magnitude makes negative amounts round away from
    // zero too.
    magnitude = (magnitude + static_cast<uint64_t>(step) / 2) / static_cast<uint64_t>(step) * static_cast<uint64_t>(step);
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

std::string FormatMoney(int64_t micros, const std::string& currency) {
    const int digits = MinorUnitDigits(currency);
    const int64_t rounded = RoundedToMinorUnit(micros, currency);
    // The sign is taken after rounding, so -4000 EUR, which rounds to zero, prints as "0.00"
    // without a minus.
    const bool negative = rounded < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(rounded) : static_cast<uint64_t>(rounded);
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / kUnit);
    if (digits == 0) return text;
    std::string fraction = std::to_string(magnitude % kUnit);
    fraction.insert(0, kDecimals - fraction.size(), '0');
    // After rounding the digits cut off here are zeros, so nothing is lost: 2280000 has the
    // fraction "280000" and gives "2.28".
    return text + "." + fraction.substr(0, static_cast<size_t>(digits));
}

}  // namespace pbxhost
