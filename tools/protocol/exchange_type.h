// The exchange-type name a host gives the driver: the driver hands
// GetExchangeType a buffer of 255 bytes, so the name has room for 254
// characters and its terminating zero.
#pragma once

#include <cstddef>

namespace pbxproto {

constexpr size_t kExchangeTypeBuffer = 255;
constexpr size_t kLongestExchangeType = kExchangeTypeBuffer - 1;

}  // namespace pbxproto
