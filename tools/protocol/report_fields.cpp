#include "protocol/report_fields.h"

#include <cstring>

#include "shared/civil_date.h"

namespace pbxproto {
namespace {

// The digits 7, 9 and 0 are not in the list, nor are capitals or letters after p.
constexpr char kKeptCallTypes[] = "abcdefghijklmnop1234568";

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The field's bytes as text; bytes past the payload's end are absent, and a
// zero byte ends the text.
std::string Text(const std::string& payload, size_t at, size_t width) {
    // substr throws when its start lies past the end, so that case leaves here; a width that runs
    // over the end is merely clipped.
    if (at >= payload.size()) return std::string();
    std::string field = payload.substr(at, width);
    const size_t zero = field.find('\0');
    return zero == std::string::npos ? field : field.substr(0, zero);
}

// The usual string-to-integer rule on the field's own bytes.
int Number(const std::string& payload, size_t at, size_t width) {
    const std::string field = Text(payload, at, width);
    size_t i = 0;
    while (i < field.size() && IsSpace(field[i])) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    // Conversion stops at the first other character: " 5x" gives 5, blanks alone give 0. The
    // callers' widths are 4 at most, so the value cannot overflow.
    long value = 0;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') value = value * 10 + (field[i++] - '0');
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

bool ValidDateTime(int year, int month, int day, int hour, int minute) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return false;
    return pbxcivil::IsCivilDate(year, month, day);
}

std::string TrimWhiteSpace(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && IsSpace(text[first])) ++first;
    while (last > first && IsSpace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

DecodedCall DecodeCall(const std::string& payload, bool cil2) {
    DecodedCall call;
    call.year = 2000 + Number(payload, 0, 2);
    call.month = Number(payload, 2, 2);
    call.day = Number(payload, 4, 2);
    call.hour = Number(payload, 7, 2);
    call.minute = Number(payload, 9, 2);
    call.validTime = ValidDateTime(call.year, call.month, call.day, call.hour, call.minute);
    call.callingExtension = Text(payload, 12, 4);
    call.durationSeconds = Number(payload, 17, 1) * 3600 + Number(payload, 18, 2) * 60 + Number(payload, 20, 2);
    call.pulses = Number(payload, 23, 4);
    const size_t typeAt = cil2 ? 54 : 58;
    // The CIL2 field ends at offset 53, just before the call type at 54; the other one ends at 56.
    call.dialledNumber = Text(payload, 33, cil2 ? 21 : 24);
    // Compared as signed, bytes from 0x80 up are negative and are cut along with blanks and
    // control characters.
    while (!call.dialledNumber.empty() && static_cast<signed char>(call.dialledNumber.back()) <= 0x20)
        call.dialledNumber.pop_back();
    call.callType = typeAt < payload.size() ? payload[typeAt] : 0;
    // strchr also finds the terminating zero, so without the first test a payload cut before its
    // type would count as accepted.
    call.accepted = call.callType != 0 && std::strchr(kKeptCallTypes, call.callType) != nullptr;
    call.reported = call.accepted && (call.pulses != 0 || call.durationSeconds > 0);
    return call;
}

DecodedWakeUp DecodeWakeUp(const std::string& payload) {
    DecodedWakeUp w;
    w.year = 2000 + Number(payload, 0, 2);
    w.month = Number(payload, 2, 2);
    w.day = Number(payload, 4, 2);
    w.extension = Text(payload, 12, 4);
    // The wake-up time, not the time at offset 7. Nothing here checks ranges.
    w.hour = Number(payload, 80, 2);
    w.minute = Number(payload, 82, 2);
    w.status = Text(payload, 85, 1);
    return w;
}

const char* ReportMeaning(const std::string& code) {
    if (code == "00") return "call record";
    if (code == "40" || code == "41" || code == "42") return "wake-up status";
    if (code == "43") return "outside line barred";
    if (code == "44") return "outside line allowed";
    if (code == "50") return "taken silently";
    return "not supported";
}

}  // namespace pbxproto
