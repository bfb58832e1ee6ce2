// Bodies of the reports the exchange sends (the bytes between STX and ETX):
// the code, five bytes of the exchange's own (a blank, its running number,
// a blank), then the payload.
#pragma once

#include <string>

#include "protocol/report_codes.h"
#include "shared/wall_time.h"

namespace pbxsim {

using pbxproto::MinimumBodyLength;

struct CallRecordFields {
    pbxclock::WallTime end;    // the record's date and time: when the call ended
    std::string extension;     // the calling telephone, at most 4 characters used
    int durationSeconds = 0;   // 0 to 9:99:99 as fields
    int pulses = 0;            // 0 to 9999
    std::string dialled;       // at most 24 characters (21 with CIL2)
    char callType = 'a';
};

// A "00" body of 66 bytes in the layout of the exchange type.
std::string CallRecordBody(const CallRecordFields& call, bool cil2, int sequence);

struct WakeUpFields {
    std::string code = "40";   // "40", "41" or "42"
    pbxclock::WallTime date;   // the wake-up day (and time of day of the report)
    std::string extension;
    int hour = 0;              // of the wake-up
    int minute = 0;
    char status = 'Y';
};

// A 94-byte body laid out like the wake-up command it answers.
std::string WakeUpBody(const WakeUpFields& wakeUp, int sequence);

// A body of the code at its least length (at least 19 bytes): date and time
// of now after the header, the extension when there is room, blanks after.
std::string FilledBody(const std::string& code, const pbxclock::WallTime& now, const std::string& extension, int sequence);

}  // namespace pbxsim
