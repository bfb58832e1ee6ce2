/*
 * Sends a received report, by its two-character code, to the call or wake-up decoder, drops it, or
 * logs and acknowledges it; only a decoder can end the run.
 */
#include "reports/dispatch.h"

#include "common/date_time.h"
#include "common/host_log.h"
#include "common/texts.h"
#include "link/ack_nak.h"
#include "reports/call_record.h"
#include "reports/wake_up_status.h"

namespace pbx {
namespace {

// The array reference admits only two-character literals, so both indexes stay within the code.
bool HasCode(const InboundMessage& message, const char (&code)[3]) {
    return message.code[0] == code[0] && message.code[1] == code[1];
}

// The exchange gets one more ACK after the lines it only informs us by.
int32_t LogThenAck(const RunContext& run, const DateTime& time, const InboundMessage& message) {
    if (HasCode(message, "43")) {
        LogAt(run, time, text::kLineBarred);
    } else if (HasCode(message, "44")) {
        LogAt(run, time, text::kLineAllowed);
    } else {
        LogFormattedAt(run, time, text::kUnsupportedFormat, message.code[0], message.code[1]);
    }
    SendAck(run);
    return 0;
}

}  // namespace

int32_t DispatchReport(const RunContext& run, const InboundMessage& message) {
    const DateTime now = run.platform.Now();
    // Only -1 ends the run; any other decoder result becomes 0.
    if (HasCode(message, "00")) return DecodeCallRecord(run, message, run.state.exchangeVariant) == -1 ? -1 : 0;
    if (HasCode(message, "40") || HasCode(message, "41") || HasCode(message, "42"))
        return DecodeWakeUpStatus(run, message) == -1 ? -1 : 0;
    // Without this case, "50" would be logged as unsupported and get the further ACK.
    if (HasCode(message, "50")) return 0;
    return LogThenAck(run, now, message);
}

}  // namespace pbx
