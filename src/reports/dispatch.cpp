#include "reports/dispatch.h"

#include "common/date_time.h"
#include "common/host_log.h"
#include "common/texts.h"
#include "link/frame_send.h"
#include "platform/platform.h"
#include "reports/call_record.h"
#include "reports/wake_up_status.h"

namespace pbx {
namespace {

bool Is(const InboundMessage& message, const char (&code)[3]) {
    return message.code[0] == code[0] && message.code[1] == code[1];
}

// The exchange gets one more ACK after the lines it only informs us by.
int32_t LogThenAck(const DriverHost& host, const DateTime& time, const InboundMessage& message) {
    if (Is(message, "43")) {
        LogAt(host, time, text::kLineBarred);
    } else if (Is(message, "44")) {
        LogAt(host, time, text::kLineAllowed);
    } else {
        LogFormattedAt(host, time, text::kUnsupportedFormat, message.code[0], message.code[1]);
    }
    SendAck(host);
    return 0;
}

}  // namespace

int32_t DispatchReport(const DriverHost& host, const InboundMessage& message) {
    const DateTime now = CurrentPlatform().Now();
    if (Is(message, "00")) return DecodeCallRecord(host, message) == -1 ? -1 : 0;
    if (Is(message, "40") || Is(message, "41") || Is(message, "42"))
        return DecodeWakeUpStatus(host, message) == -1 ? -1 : 0;
    if (Is(message, "50")) return 0;
    return LogThenAck(host, now, message);
}

}  // namespace pbx
