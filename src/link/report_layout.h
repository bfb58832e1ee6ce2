// Where things stand in a report's body: the two-character code and five
// bytes the driver does not use, then the payload the decoders read.
#pragma once

#include <cstdint>

namespace pbx {

constexpr int32_t kReportHeaderLength = 7;

// Payload offsets and widths of the fields every dated report has.
namespace report_field {
constexpr int32_t kYear = 0, kMonth = 2, kDay = 4;  // two digits each
constexpr int32_t kExtension = 12, kExtensionWidth = 4;
}  // namespace report_field

}  // namespace pbx
