/*
 * Decodes a wake-up report's date, time, extension and status, logs it and hands it to the host
 * through ReportWakeUp. Unlike a call record, each report that comes here is passed on, whatever
 * its fields hold.
 */
#include "reports/wake_up_status.h"

#include "common/date_time.h"
#include "common/fields.h"
#include "common/host_log.h"
#include "common/texts.h"
#include "link/report_layout.h"

namespace pbx {
namespace {

// Payload offsets of the report's own fields.
constexpr int32_t kHour = 80, kMinute = 82;
// Offset 85 needs a payload of 86 bytes: "40" and "41" have at least 87, but "42" is accepted with
// 85 and may lack the status.
constexpr int32_t kStatus = 85;

}  // namespace

int32_t DecodeWakeUpStatus(const RunContext& run, const InboundMessage& message) {
    Platform& platform = run.platform;
    const DateTime receiveTime = platform.Now();

    const uint8_t* data = message.payload;
    const int32_t length = message.payloadLength;
    const int year = 2000 + DecimalField(data, length, report_field::kYear, 2);
    const int month = DecimalField(data, length, report_field::kMonth, 2);
    const int day = DecimalField(data, length, report_field::kDay, 2);
    const int hour = DecimalField(data, length, kHour, 2);
    const int minute = DecimalField(data, length, kMinute, 2);
    const DateTime wakeUpDateTime = MakeDateTime(year, month, day, hour, minute, 0);

    char wakeUpExtension[report_field::kExtensionWidth + 1];
    TextField(data, length, report_field::kExtension, report_field::kExtensionWidth, wakeUpExtension);
    // A report too short to hold the status byte has the empty status.
    char wakeUpStatus[2];
    TextField(data, length, kStatus, 1, wakeUpStatus);
    // The same day at midnight: the host gets the date alone and, separately, the full wake-up
    // time.
    const DateTime wakeUpDate = MakeDateTime(year, month, day, 0, 0, 0);

    const DateTime logTime = platform.Now();
    // The message holds its code without a terminator, which the log format and the host's text
    // argument need.
    const char code[3] = {message.code[0], message.code[1], '\0'};
    LogFormattedAt(run, logTime, text::kWakeUpStatusFormat, code, wakeUpExtension, day, month, year, hour, minute);

    const DriverHost& host = run.host;
    if (host.ReportWakeUp(host.context, code, &wakeUpDate, &receiveTime, wakeUpExtension, &wakeUpDateTime,
                          wakeUpStatus) == 0)
        return 0;
    // The host is asked about stopping only after a nonzero answer.
    return host.ShouldStop(host.context) != 0 ? -1 : 0;
}

}  // namespace pbx
