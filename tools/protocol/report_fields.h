// The fields of the reports the driver decodes, read from a report's payload
// (the body from offset 7) at the driver's fixed offsets and by its rules.
#pragma once

#include <string>

namespace pbxproto {

// A call record ("00"). CIL2 puts the call type at payload offset 54, inside
// the dialled number's field; every other exchange type at 58.
struct DecodedCall {
    int year = 0;  // 2000 + the two digits
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    bool validTime = false;        // the fields make a real date and time
    std::string callingExtension;  // as received, blanks and all
    int durationSeconds = 0;       // hours * 3600 + minutes * 60 + seconds of the fields
    int pulses = 0;
    std::string dialledNumber;     // trailing filler removed
    char callType = 0;             // 0: the payload ends before it
    bool accepted = false;         // the call type is one the driver keeps
    bool reported = false;         // and it has pulses or a duration: the host gets it
};

DecodedCall DecodeCall(const std::string& payload, bool cil2);

// A wake-up status report ("40", "41", "42").
struct DecodedWakeUp {
    int year = 0;
    int month = 0;
    int day = 0;
    std::string extension;  // as received
    int hour = 0;
    int minute = 0;
    std::string status;     // one character, or empty
};

DecodedWakeUp DecodeWakeUp(const std::string& payload);

// What the driver makes of a report of the code: "call record", "wake-up
// status", "outside line barred", "outside line allowed", "taken silently",
// "not supported".
const char* ReportMeaning(const std::string& code);

// A calendar date and a time of day that exist.
bool ValidDateTime(int year, int month, int day, int hour, int minute);

// Blanks, tabs and the like cut from both ends.
std::string TrimWhiteSpace(const std::string& text);

}  // namespace pbxproto
