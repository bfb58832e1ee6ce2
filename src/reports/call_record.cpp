/*
 * Turns a call record's fixed-position payload into one log line and, for a call with pulses or a
 * duration, one ReportCall to the host. The call type is tested first, so a record of another type
 * is dropped without a log line. The record's time is taken as the end of the call, and the start
 * is worked out by subtracting the duration.
 */
#include "reports/call_record.h"

#include "common/date_time.h"
#include "common/fields.h"
#include "common/host_log.h"
#include "common/texts.h"
#include "link/report_layout.h"

namespace pbx {
namespace {

// Payload offsets and widths of the record's own fields.
constexpr int32_t kHour = 7, kMinute = 9;
constexpr int32_t kDurationHours = 17, kDurationMinutes = 18, kDurationSeconds = 20;
constexpr int32_t kPulses = 23, kPulsesWidth = 4;
// With kCil2 the number ends at 33 + 21 = 54, exactly where that variant's call type stands; the
// full width of 24 would pull the call type and two more bytes into it.
constexpr int32_t kNumber = 33, kNumberWidth = 24, kCil2NumberWidth = 21;
constexpr int32_t kCallType = 58, kCil2CallType = 54;

constexpr int32_t kCallKind = 105;

// "abcdefghijklmnop1234568"; an absent byte (-1) is outside it.
bool IsChargedCallType(int c) { return (c >= 'a' && c <= 'p') || (c >= '1' && c <= '6') || c == '8'; }

struct ShownDate {
    int day;
    int month;
    int year;
};

// The start's own date, so a call across midnight shows the day it began;
// without a start, the record's date as it came.
ShownDate StartDate(const DateTime& callStart, int year, int month, int day) {
    DateFields fields;
    if (callStart.status == 0 && ReadFields(callStart, fields)) return ShownDate{fields.day, fields.month, fields.year};
    return ShownDate{day, month, year};
}

}  // namespace

int32_t DecodeCallRecord(const RunContext& run, const InboundMessage& message, ExchangeVariant variant) {
    const uint8_t* data = message.payload;
    const int32_t length = message.payloadLength;
    const bool cil2 = variant == kCil2;

    // A payload of the least accepted length, 52, ends before both call type offsets, so such a
    // record is dropped here too.
    if (!IsChargedCallType(ByteAt(data, length, cil2 ? kCil2CallType : kCallType))) return 0;

    Platform& platform = run.platform;
    const DateTime receiveTime = platform.Now();

    const int year = 2000 + DecimalField(data, length, report_field::kYear, 2);
    const int month = DecimalField(data, length, report_field::kMonth, 2);
    const int day = DecimalField(data, length, report_field::kDay, 2);
    const DateTime recordTime =
        MakeDateTime(year, month, day, DecimalField(data, length, kHour, 2), DecimalField(data, length, kMinute, 2), 0);
    const int durationHours = DecimalField(data, length, kDurationHours, 1);
    const int durationMinutes = DecimalField(data, length, kDurationMinutes, 2);
    const int durationSeconds = DecimalField(data, length, kDurationSeconds, 2);
    const Span callDuration = MakeSpan(durationHours, durationMinutes, durationSeconds);
    // A record of 00:05 with a duration of 0:10:00 gives a start of 23:55 on the day before.
    const DateTime callStart = Subtract(recordTime, callDuration);

    char callingExtension[report_field::kExtensionWidth + 1];
    TextField(data, length, report_field::kExtension, report_field::kExtensionWidth, callingExtension);
    const int32_t pulses = DecimalField(data, length, kPulses, kPulsesWidth);
    char dialledNumber[kNumberWidth + 1];
    TextField(data, length, kNumber, cil2 ? kCil2NumberWidth : kNumberWidth, dialledNumber);

    const DateTime logTime = platform.Now();
    TrimTrailingFiller(dialledNumber);

    const ShownDate shown = StartDate(callStart, year, month, day);
    // A duration of 1:02:03 gives 3600 + 120 + 3 = 3723.
    const int64_t durationInSeconds =
        static_cast<int64_t>(durationHours) * 3600 + static_cast<int64_t>(durationMinutes) * 60 + durationSeconds;
    // Both must be missing: a call with a duration but no pulses still goes to the host, as does
    // one with pulses but no duration.
    if (pulses == 0 && durationInSeconds <= 0) {
        LogFormattedAt(run, logTime, text::kCallWithoutChargeFormat, callingExtension, dialledNumber, shown.day,
                       shown.month, shown.year, HourOf(callStart), MinuteOf(callStart));
        return 0;
    }

    const SpanFields duration = ReadSpan(callDuration);
    LogFormattedAt(run, logTime, text::kCallFormat, callingExtension, dialledNumber, pulses, shown.day, shown.month,
                   shown.year, HourOf(callStart), MinuteOf(callStart), static_cast<int>(duration.hours),
                   duration.minutes, duration.seconds);
    // Trimmed only now, so both log lines show the extension as TextField gave it, while the host
    // gets it without the padding.
    TrimBoth(callingExtension);
    const DriverHost& host = run.host;
    // The times and texts passed are locals of this function, so their pointers are good only
    // during the call.
    if (host.ReportCall(host.context, kCallKind, &receiveTime, &callStart, &callDuration, callingExtension, pulses, 0,
                        0, dialledNumber) == 0)
        return 0;
    return host.ShouldStop(host.context) != 0 ? -1 : 0;
}

}  // namespace pbx
