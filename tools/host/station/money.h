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

// Decimals of the currency's minor unit (ISO 4217): EUR 2, JPY 0, KWD 3;
// 2 for a code the table does not hold.
int MinorUnitDigits(const std::string& currency);

// The amount at the currency's minor unit, half away from zero, still in
// millionths: 2.275 EUR is 2.28 EUR.
int64_t RoundedToMinorUnit(int64_t micros, const std::string& currency);

// The amount as shown and exported: rounded, with exactly the currency's
// decimals ("2.28" EUR, "3" JPY, "0.035" KWD).
std::string FormatMoney(int64_t micros, const std::string& currency);

}  // namespace pbxhost
