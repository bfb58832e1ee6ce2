#include "reports/dispatch.h"

namespace pbx {

// Placeholder until the decoders land.
int32_t DispatchReport(const DriverHost&, const InboundMessage&) { return 0; }

}  // namespace pbx
