#include "commands/command_encoding.h"

#include <cstring>

#include "common/fields.h"
#include "common/host_log.h"
#include "common/text_format.h"
#include "common/texts.h"

namespace pbx {
namespace {

// The arguments a wire text's format takes.
enum class WireLayout {
    // The class code, the sequence number, the moment's fields, the extension field.
    kClass,
    // The sequence number, the moment's fields, the extension field, the blank
    // field, the wake-up hour and minute.
    kWakeUp,
};

// What fills the echo line's "%s" fields, in order.
enum class EchoFields { kClassCodeAndExtension, kExtensionAndWakeUpTime, kExtension };

struct CommandRow {
    CommandKind kind;
    const char* hostCode;
    // The extension field is "%-4s" of the trimmed extension: padded on the
    // right to four, a longer one written whole.
    const char* wireFormat;
    WireLayout layout;
    const char* echoFormat;
    EchoFields echoFields;
    const char* failedText;
};

// Tried in this order; the comparison is exact.
constexpr CommandRow kCommands[] = {
    {CommandKind::kSetClass, "63", "%2s %03d %02d%02d%02d %02d%02d %-4s ", WireLayout::kClass,
     text::kClassEchoFormat, EchoFields::kClassCodeAndExtension, text::kClassFailed},
    {CommandKind::kCancelWakeUp, "65", "66 %03d %02d%02d%02d %02d%02d %-4s%64s%02d%02d ", WireLayout::kWakeUp,
     text::kCancelEchoFormat, EchoFields::kExtension, text::kCancelFailed},
    {CommandKind::kSetWakeUp, "64", "65 %03d %02d%02d%02d %02d%02d %-4s%64s%02d%02d ", WireLayout::kWakeUp,
     text::kWakeUpEchoFormat, EchoFields::kExtensionAndWakeUpTime, text::kWakeUpFailed},
};

const CommandRow* RowOf(CommandKind kind) {
    for (const CommandRow& row : kCommands)
        if (row.kind == kind) return &row;
    return nullptr;
}

// Leading blank and control characters 9 to 13 are dropped; trailing ones stay.
const char* ExtensionField(const char* extension) {
    const char* field = TextOrEmpty(extension);
    while (*field != '\0' && IsSpace(static_cast<unsigned char>(*field))) ++field;
    return field;
}

const char* ExtensionOf(const CommandRecord& record) { return TextOrEmpty(record.extension); }

}  // namespace

CommandKind KindOfCode(const char* commandCode) {
    const char* code = TextOrEmpty(commandCode);
    for (const CommandRow& row : kCommands)
        if (std::strcmp(code, row.hostCode) == 0) return row.kind;
    return CommandKind::kUnknown;
}

bool UsesWakeUpTime(CommandKind kind) {
    const CommandRow* row = RowOf(kind);
    return row != nullptr && row->layout == WireLayout::kWakeUp;
}

bool HasValidWakeUpTime(const CommandRecord& record) {
    return HourOf(record.wakeUpTime) >= 0 && MinuteOf(record.wakeUpTime) >= 0;
}

int32_t BuildWireText(CommandKind kind, const CommandRecord& record, int32_t number, const DateTime& moment,
                      char (&out)[kWireTextSize]) {
    out[0] = '\0';
    const CommandRow* row = RowOf(kind);
    if (row == nullptr) return -1;
    // The clock always reads; should it not, the fields go out as zeros.
    DateFields m{2000, 0, 0, 0, 0, 0};
    ReadFields(moment, m);
    const char* extensionField = ExtensionField(record.extension);

    // One pass writes what fits and measures the whole.
    int length = -1;
    switch (row->layout) {
        case WireLayout::kClass:
            length = FormatText(out, sizeof out, row->wireFormat, TextOrEmpty(record.classCode), number, m.year - 2000,
                                m.month, m.day, m.hour, m.minute, extensionField);
            break;
        case WireLayout::kWakeUp:
            length = FormatText(out, sizeof out, row->wireFormat, number, m.year - 2000, m.month, m.day, m.hour,
                                m.minute, extensionField, "", HourOf(record.wakeUpTime), MinuteOf(record.wakeUpTime));
            break;
    }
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
    const CommandRow* row = RowOf(kind);
    if (row == nullptr) return;
    const char* first = ExtensionOf(record);
    const char* second = "";
    char hourMinute[16];
    switch (row->echoFields) {
        case EchoFields::kClassCodeAndExtension:
            first = TextOrEmpty(record.classCode);
            second = ExtensionOf(record);
            break;
        case EchoFields::kExtensionAndWakeUpTime:
            FormatDateTime(record.wakeUpTime, "%H:%M", hourMinute, sizeof hourMinute);
            second = hourMinute;
            break;
        case EchoFields::kExtension:
            break;
    }
    // A format with one field leaves the second argument unread.
    LogFormattedAt(run, moment, row->echoFormat, first, second);
}

void LogNotAcknowledged(const RunContext& run, const DateTime& moment, CommandKind kind) {
    const CommandRow* row = RowOf(kind);
    if (row != nullptr) LogAt(run, moment, row->failedText);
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
