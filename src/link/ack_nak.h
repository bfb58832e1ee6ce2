// The lone answers to the exchange: ACK takes a report, NAK invites one or
// refuses it.
#pragma once

#include "common/run_context.h"
#include "link/send_result.h"

namespace pbx {

// Each after its pause: kSendWritten, kSendWriteFailed (logged) or kSendStop.
SendResult SendAck(const RunContext& run);
SendResult SendNak(const RunContext& run);

}  // namespace pbx
