/*
 * Builds report bodies as text of fixed width, in which a field is found by its offset and not by
 * a separator. Each builder puts the seven bytes of Header before a payload made from padded or
 * clamped fields. A change to the width of one field moves all that follow it, so the offsets
 * noted beside the lines must be kept.
 */
#include "report_bodies.h"

#include <cstdio>

namespace pbxsim {
namespace {

// The number wraps at 1000 to stay three digits wide: code "00" with 1005 gives "00 005 ".
std::string Header(const std::string& code, int sequence) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, " %03d ", sequence % 1000);
    return code.substr(0, 2) + buffer;
}

// Exactly width characters: cut, or blanks appended.
std::string Field(const std::string& text, size_t width) {
    std::string result = text.substr(0, width);
    result.resize(width, ' ');
    return result;
}

// Always 11 characters: 5 March 2024, 09:07 gives "240305 0907". The remainders hold each part to
// two digits, and the year's second one removes a negative sign.
std::string DateTimeFields(const pbxclock::WallTime& t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d%02d%02d %02d%02d", (t.year % 100 + 100) % 100, t.month % 100,
                  t.day % 100, t.hour % 100, t.minute % 100);
    return buffer;
}

}  // namespace

std::string CallRecordBody(const CallRecordFields& call, bool cil2, int sequence) {
    int seconds = call.durationSeconds < 0 ? 0 : call.durationSeconds;
    // The hours have one digit, so 35999 seconds is the most that fits. 3725 seconds gives
    // "10205".
    if (seconds > 9 * 3600 + 59 * 60 + 59) seconds = 9 * 3600 + 59 * 60 + 59;
    const int pulses = call.pulses < 0 ? 0 : (call.pulses > 9999 ? 9999 : call.pulses);
    char duration[16];
    std::snprintf(duration, sizeof duration, "%d%02d%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    char pulseField[8];
    std::snprintf(pulseField, sizeof pulseField, "%04d", pulses);

    std::string payload = DateTimeFields(call.end);  // offsets 0 to 10
    payload += ' ';
    payload += Field(call.extension, 4);  // 12
    payload += ' ';
    payload += duration;  // 17
    payload += ' ';
    payload += pulseField;          // 23
    payload += std::string(6, ' ');  // 27
    // Both layouts fill offsets 33 to 58, so the payload is 59 bytes and the body 66 either way;
    // what differs is the place of the call type.
    if (cil2) {
        payload += Field(call.dialled, 21);  // 33
        payload += call.callType;            // 54
        payload += std::string(4, ' ');      // 55 to 58
    } else {
        payload += Field(call.dialled, 24);  // 33
        payload += ' ';                      // 57
        payload += call.callType;            // 58
    }
    return Header("00", sequence) + payload;
}

std::string WakeUpBody(const WakeUpFields& wakeUp, int sequence) {
    char wakeTime[8];
    std::snprintf(wakeTime, sizeof wakeTime, "%02d%02d", wakeUp.hour % 100, wakeUp.minute % 100);
    std::string payload = DateTimeFields(wakeUp.date);  // 0 to 10
    payload += ' ';
    payload += Field(wakeUp.extension, 4);  // 12
    // Blanks from 16 to 79 bring the wake-up time to its offset. The payload ends at 87 bytes,
    // with the header 94.
    payload += std::string(64, ' ');        // 16
    payload += wakeTime;                    // 80
    payload += ' ';
    payload += wakeUp.status;  // 85
    payload += ' ';
    return Header(wakeUp.code, sequence) + payload;
}

std::string FilledBody(const std::string& code, const pbxclock::WallTime& now, const std::string& extension, int sequence) {
    std::string body = Header(code, sequence) + DateTimeFields(now) + ' ';
    int length = MinimumBodyLength(code);
    // Header, date, time and one blank take 7 + 11 + 1 = 19 bytes, so the resize below can add
    // blanks but not cut them off.
    if (length < 19) length = 19;
    // The extension goes in whole or not at all: it needs a length of 23 or more.
    if (static_cast<int>(body.size()) + 4 <= length) body += Field(extension, 4);
    body.resize(static_cast<size_t>(length), ' ');
    return body;
}

}  // namespace pbxsim
