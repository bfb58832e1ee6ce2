// Amounts of money as whole millionths of the currency unit, so that sums
// are exact.
#pragma once

#include <cstdint>
#include <string>

namespace pbxhost {

// "0.25", "3", "0.035": at most six decimals, not negative, below a billion.
bool ParseAmount(const std::string& text, int64_t& micros, std::string& error);

// At least two decimals, more only when they are not zero: "0.75", "0.105".
std::string FormatAmount(int64_t micros);

// Three capital letters (ISO 4217): "EUR", "USD".
bool IsCurrencyCode(const std::string& text);

}  // namespace pbxhost
