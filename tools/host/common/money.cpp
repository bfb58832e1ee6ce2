/*
 * Converts between decimal text and whole millionths with integers alone, so no amount is rounded
 * on the way. ParseAmount takes no sign, blank or exponent and writes micros only on success; what
 * FormatAmount prints for an amount in its range reads back as the same number.
 */
#include "common/money.h"

namespace pbxhost {
namespace {
constexpr int kDecimals = 6;
constexpr int64_t kUnit = 1000000;
constexpr int64_t kLargestWhole = 999999999;
}  // namespace

bool ParseAmount(const std::string& text, int64_t& micros, std::string& error) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // At most nine digits, which also keeps stoll from overflowing; "5." and ".5" are both
    // refused.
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
    // Decimals not written count as zero: "0.25" gives 250000.
    for (size_t i = 0; i < kDecimals; ++i) part = part * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    micros = value * kUnit + part;
    return true;
}

std::string FormatAmount(int64_t micros) {
    const bool negative = micros < 0;
    // Two's complement: the magnitude of the most negative value still fits unsigned.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(micros) : static_cast<uint64_t>(micros);
    std::string fraction = std::to_string(magnitude % kUnit);
    // Restores the leading zeros to_string drops: a remainder of 35000 becomes "035000", then
    // "035" once trimmed.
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

}  // namespace pbxhost
