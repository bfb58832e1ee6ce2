#include "commands/command_encoding.h"

#include <cstdio>
#include <cstring>

#include "common/fields.h"
#include "common/host_log.h"
#include "common/texts.h"

namespace pbx {
namespace {

// "%-4s" of the trimmed extension is the extension field: padded on the
// right to four, a longer one written whole.
constexpr char kClassFormat[] = "%2s %03d %02d%02d%02d %02d%02d %-4s ";
constexpr char kSetWakeUpFormat[] = "65 %03d %02d%02d%02d %02d%02d %-4s%64s%02d%02d ";
constexpr char kCancelWakeUpFormat[] = "66 %03d %02d%02d%02d %02d%02d %-4s%64s%02d%02d ";

constexpr char kBlankField[] = "                                                                ";
static_assert(sizeof kBlankField == 65, "64 blanks");

constexpr size_t kClassCodeWidth = 2;
constexpr size_t kExtensionWidth = 4;

struct MomentFields {
    int year2;  // year - 2000
    int month;
    int day;
    int hour;
    int minute;
};

MomentFields FieldsOf(const DateTime& moment) {
    // The clock always reads; should it not, the fields go out as zeros.
    DateFields f{2000, 0, 0, 0, 0, 0};
    ReadFields(moment, f);
    return MomentFields{f.year - 2000, f.month, f.day, f.hour, f.minute};
}

// Leading blank and control characters 9 to 13 are dropped; trailing ones stay.
const char* ExtensionField(const char* extension) {
    const char* field = TextOrEmpty(extension);
    while (*field != '\0' && IsSpace(static_cast<unsigned char>(*field))) ++field;
    return field;
}

size_t Beyond(size_t length, size_t width) { return length > width ? length - width : 0; }

int Format(char* out, size_t size, CommandKind kind, const char* classCode, const char* extensionField,
           int32_t number, const MomentFields& m, int wakeHour, int wakeMinute) {
    switch (kind) {
        case CommandKind::kSetClass:
            return std::snprintf(out, size, kClassFormat, classCode, number, m.year2, m.month, m.day, m.hour,
                                 m.minute, extensionField);
        case CommandKind::kSetWakeUp:
            return std::snprintf(out, size, kSetWakeUpFormat, number, m.year2, m.month, m.day, m.hour, m.minute,
                                 extensionField, kBlankField, wakeHour, wakeMinute);
        case CommandKind::kCancelWakeUp:
            return std::snprintf(out, size, kCancelWakeUpFormat, number, m.year2, m.month, m.day, m.hour, m.minute,
                                 extensionField, kBlankField, wakeHour, wakeMinute);
        case CommandKind::kUnknown:
            break;
    }
    return -1;
}

const char* ExtensionOf(const CommandRecord& record) { return TextOrEmpty(record.extension); }

}  // namespace

CommandKind KindOfCode(const char* commandCode) {
    const char* code = TextOrEmpty(commandCode);
    if (std::strcmp(code, "63") == 0) return CommandKind::kSetClass;
    if (std::strcmp(code, "65") == 0) return CommandKind::kCancelWakeUp;
    if (std::strcmp(code, "64") == 0) return CommandKind::kSetWakeUp;
    return CommandKind::kUnknown;
}

bool UsesWakeUpTime(CommandKind kind) {
    return kind == CommandKind::kSetWakeUp || kind == CommandKind::kCancelWakeUp;
}

bool HasValidWakeUpTime(const CommandRecord& record) {
    return HourOf(record.wakeUpTime) >= 0 && MinuteOf(record.wakeUpTime) >= 0;
}

int32_t BuildWireText(CommandKind kind, const CommandRecord& record, int32_t number, const DateTime& moment,
                      char (&out)[kWireTextSize]) {
    out[0] = '\0';
    if (kind == CommandKind::kUnknown) return -1;
    const char* classCode = kind == CommandKind::kSetClass ? TextOrEmpty(record.classCode) : "";
    const char* extensionField = ExtensionField(record.extension);
    const MomentFields m = FieldsOf(moment);
    const int wakeHour = HourOf(record.wakeUpTime);
    const int wakeMinute = MinuteOf(record.wakeUpTime);

    // The numbers alone, with the host's texts at their least widths; every
    // character a text has beyond its width pushes the rest to the right.
    char numbersOnly[256];
    const int fixed = Format(numbersOnly, sizeof numbersOnly, kind, "", "", number, m, wakeHour, wakeMinute);
    if (fixed < 0 || static_cast<size_t>(fixed) >= sizeof numbersOnly) return -1;
    const size_t limit = static_cast<size_t>(kMaxFrameText);
    const size_t classExtra = Beyond(std::strlen(classCode), kClassCodeWidth);
    const size_t extensionExtra = Beyond(std::strlen(extensionField), kExtensionWidth);
    if (classExtra > limit || extensionExtra > limit ||
        static_cast<size_t>(fixed) + classExtra + extensionExtra > limit)
        return -1;

    const int length = Format(out, kWireTextSize, kind, classCode, extensionField, number, m, wakeHour, wakeMinute);
    if (length < 0 || length > kMaxFrameText) {
        out[0] = '\0';
        return -1;
    }
    return length;
}

int32_t EncodeCommand(int32_t& sequenceNumber, CommandKind kind, const CommandRecord& record, const DateTime& moment,
                      char (&out)[kWireTextSize]) {
    const int32_t length = BuildWireText(kind, record, sequenceNumber, moment, out);
    // Never reset within a run; unsigned, so that even the 2^31st command is defined.
    if (length >= 0) sequenceNumber = static_cast<int32_t>(static_cast<uint32_t>(sequenceNumber) + 1u);
    return length;
}

void LogEcho(const RunContext& run, const DateTime& moment, CommandKind kind, const CommandRecord& record) {
    switch (kind) {
        case CommandKind::kSetClass:
            LogFormattedAt(run, moment, text::kClassEchoFormat, TextOrEmpty(record.classCode), ExtensionOf(record));
            break;
        case CommandKind::kSetWakeUp: {
            char hourMinute[16];
            FormatHourMinute(record.wakeUpTime, hourMinute, sizeof hourMinute);
            LogFormattedAt(run, moment, text::kWakeUpEchoFormat, ExtensionOf(record), hourMinute);
            break;
        }
        case CommandKind::kCancelWakeUp:
            LogFormattedAt(run, moment, text::kCancelEchoFormat, ExtensionOf(record));
            break;
        case CommandKind::kUnknown:
            break;
    }
}

void LogNotAcknowledged(const RunContext& run, const DateTime& moment, CommandKind kind) {
    switch (kind) {
        case CommandKind::kSetClass:
            LogAt(run, moment, text::kClassFailed);
            break;
        case CommandKind::kSetWakeUp:
            LogAt(run, moment, text::kWakeUpFailed);
            break;
        case CommandKind::kCancelWakeUp:
            LogAt(run, moment, text::kCancelFailed);
            break;
        case CommandKind::kUnknown:
            break;
    }
}

void LogUnknownCommand(const RunContext& run, const DateTime& moment, const CommandRecord& record) {
    LogFormattedAt(run, moment, text::kUnknownCommandFormat, TextOrEmpty(record.commandCode), ExtensionOf(record));
}

void LogCommandTooLong(const RunContext& run, const DateTime& moment, const CommandRecord& record) {
    LogFormattedAt(run, moment, text::kCommandTooLongFormat, TextOrEmpty(record.commandCode), ExtensionOf(record));
}

void LogBadWakeUpTime(const RunContext& run, const DateTime& moment, const CommandRecord& record) {
    LogFormattedAt(run, moment, text::kBadWakeUpTimeFormat, ExtensionOf(record));
}

}  // namespace pbx
