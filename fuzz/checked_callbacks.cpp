/*
 * Checks the arguments of a driver callback and ends the process at the first one that breaks a
 * rule. The checks for calls, wake-ups and log lines build on CheckText for strings and Touch for
 * records, and each ends in Fail when a rule is broken. Pointers are tested before what they point
 * at is used, so the order of the checks matters. Nothing is kept between calls.
 */
#include "checked_callbacks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/host_log.h"

namespace pbxfuzz {

// The message goes out before abort, which need not flush open streams.
void Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("pbxlink fuzz check failed: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

void CheckText(const char* text, size_t maxLength, const char* what) {
    // Fail does not return, so strlen below never sees a null pointer.
    if (text == nullptr) Fail("%s is a null pointer", what);
    const size_t length = std::strlen(text);
    if (length > maxLength) Fail("%s is %zu bytes long, at most %zu expected", what, length, maxLength);
}

void Touch(const PbxDateTime* value) {
    if (value == nullptr) Fail("a null date-time");
    // Being volatile, the sink keeps the compiler from dropping the reads, whose result nobody
    // uses.
    volatile unsigned char sink = 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(value);
    for (size_t i = 0; i < sizeof *value; ++i) sink = static_cast<unsigned char>(sink ^ bytes[i]);
    (void)sink;
}

void Touch(const PbxSpan* value) {
    if (value == nullptr) Fail("a null span");
    volatile unsigned char sink = 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(value);
    for (size_t i = 0; i < sizeof *value; ++i) sink = static_cast<unsigned char>(sink ^ bytes[i]);
    (void)sink;
}

namespace {

// Codes 9 to 13 are tab to carriage return: the C locale's white space, whatever locale is set.
bool IsCSpace(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

}  // namespace

void CheckReportedCall(int32_t kind, const PbxDateTime* receiveTime, const PbxDateTime* callStart,
                       const PbxSpan* callDuration, const char* callingExtension, int32_t zero1, int32_t zero2,
                       const char* dialledNumber, int variant) {
    if (kind != 105) Fail("ReportCall kind %d", kind);
    if (zero1 != 0 || zero2 != 0) Fail("ReportCall zeros %d %d", zero1, zero2);
    Touch(receiveTime);
    Touch(callStart);
    Touch(callDuration);
    if (callDuration->status != 0) Fail("a call duration marked invalid");
    if (receiveTime->status != 0) Fail("a receive time marked invalid");
    CheckText(callingExtension, 4, "callingExtension");
    const size_t extension = std::strlen(callingExtension);
    // An empty extension passes; the length test also keeps extension - 1 from wrapping below
    // zero.
    if (extension > 0 && (IsCSpace(static_cast<unsigned char>(callingExtension[0])) ||
                          IsCSpace(static_cast<unsigned char>(callingExtension[extension - 1]))))
        Fail("callingExtension not trimmed: \"%s\"", callingExtension);
    CheckText(dialledNumber, variant == 2 ? 21 : 24, "dialledNumber");
    const size_t number = std::strlen(dialledNumber);
    // The signed comparison counts bytes from 0x80 up as filler too: 0xE9 is -23 and fails, while
    // '3' (0x33) passes.
    if (number > 0 && static_cast<signed char>(dialledNumber[number - 1]) <= 0x20)
        Fail("dialledNumber keeps trailing filler");
}

void CheckReportedWakeUp(const char* code, const PbxDateTime* wakeUpDate, const PbxDateTime* receiveTime,
                         const char* wakeUpExtension, const PbxDateTime* wakeUpDateTime, const char* wakeUpStatus) {
    CheckText(code, 2, "wake-up code");
    if (std::strcmp(code, "40") != 0 && std::strcmp(code, "41") != 0 && std::strcmp(code, "42") != 0)
        Fail("wake-up code \"%s\"", code);
    Touch(wakeUpDate);
    Touch(receiveTime);
    Touch(wakeUpDateTime);
    // This holds one way only: an invalid time on a valid date is accepted.
    if (wakeUpDateTime->status == 0 && wakeUpDate->status != 0) Fail("a valid wake-up time on an invalid date");
    CheckText(wakeUpExtension, 4, "wakeUpExtension");
    CheckText(wakeUpStatus, 1, "wakeUpStatus");
}

void CheckLogLine(const PbxDateTime* time, const char* text) {
    Touch(time);
    // The size includes the terminator, hence one less for the text.
    CheckText(text, pbx::kLogLineSize - 1, "log line");
}

}  // namespace pbxfuzz
