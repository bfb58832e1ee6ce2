#include "commands/command_encoding.h"

#include <cstring>

#include "common/fields.h"
#include "common/host_log.h"
#include "common/texts.h"

namespace pbx {
namespace {

// What the wire text carries besides the fields every command has (the
// sequence number, the moment and the extension field).
enum class WireLayout {
    // "%2s %03d %02d%02d%02d %02d%02d %-4s ": the class code leads, right-aligned in two.
    kClass,
    // "<code> %03d %02d%02d%02d %02d%02d %-4s%64s%02d%02d ": the exchange's
    // code leads; 64 blanks and the wake-up hour and minute follow the extension.
    kWakeUp,
};

// What fills the echo line's "%s" fields, in order.
enum class EchoFields { kClassCodeAndExtension, kExtensionAndWakeUpTime, kExtension };

struct CommandRow {
    CommandKind kind;
    const char* hostCode;
    const char* wireCode;  // null: the class code stands in its place
    WireLayout layout;
    const char* echoFormat;
    EchoFields echoFields;
    const char* failedText;
};

// Tried in this order; the comparison is exact.
constexpr CommandRow kCommands[] = {
    {CommandKind::kSetClass, "63", nullptr, WireLayout::kClass, text::kClassEchoFormat,
     EchoFields::kClassCodeAndExtension, text::kClassFailed},
    {CommandKind::kCancelWakeUp, "65", "66", WireLayout::kWakeUp, text::kCancelEchoFormat, EchoFields::kExtension,
     text::kCancelFailed},
    {CommandKind::kSetWakeUp, "64", "65", WireLayout::kWakeUp, text::kWakeUpEchoFormat,
     EchoFields::kExtensionAndWakeUpTime, text::kWakeUpFailed},
};

const CommandRow* RowOf(CommandKind kind) {
    for (const CommandRow& row : kCommands)
        if (row.kind == kind) return &row;
    return nullptr;
}

constexpr size_t kClassCodeWidth = 2;
constexpr size_t kExtensionWidth = 4;
constexpr size_t kBlankFieldWidth = 64;

// Writes a wire text in one pass, as far as a frame's text goes: once a
// character would not fit, nothing more is written or read.
class WireTextWriter {
public:
    explicit WireTextWriter(char (&out)[kWireTextSize]) : out_(out) {}

    void Char(char c) {
        if (length_ < kLimit) {
            out_[length_++] = c;
        } else {
            overflowed_ = true;
        }
    }

    void Repeat(char c, size_t count) {
        for (size_t i = 0; i < count && !overflowed_; ++i) Char(c);
    }

    // Returns how many characters of text were written.
    size_t Text(const char* text) {
        size_t i = 0;
        for (; text[i] != '\0' && !overflowed_; ++i) Char(text[i]);
        return i;
    }

    // "%<width>s": blanks on the left up to width, a longer text whole.
    void RightAligned(const char* text, size_t width) {
        const size_t length = Bounded(text);
        if (length < width) Repeat(' ', width - length);
        Text(text);
    }

    // "%-<width>s": blanks on the right up to width, a longer text whole.
    void LeftAligned(const char* text, size_t width) {
        const size_t written = Text(text);
        if (written < width) Repeat(' ', width - written);
    }

    // "%0<width>d": a minus sign counts in the width, zeros follow it.
    void Number(int32_t value, size_t width) {
        char digits[12];
        size_t count = 0;
        int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        const size_t sign = value < 0 ? 1 : 0;
        if (sign) Char('-');
        if (count + sign < width) Repeat('0', width - count - sign);
        while (count > 0) Char(digits[--count]);
    }

    // The length, or -1 with out empty when the text did not fit.
    int32_t Finish() {
        if (overflowed_) {
            out_[0] = '\0';
            return -1;
        }
        out_[length_] = '\0';
        return static_cast<int32_t>(length_);
    }

private:
    static constexpr size_t kLimit = static_cast<size_t>(kMaxFrameText);

    // Length, but never counted further than a frame's text goes.
    static size_t Bounded(const char* text) {
        size_t length = 0;
        while (length <= kLimit && text[length] != '\0') ++length;
        return length;
    }

    char (&out_)[kWireTextSize];
    size_t length_ = 0;
    bool overflowed_ = false;
};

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

    WireTextWriter text(out);
    if (row->layout == WireLayout::kClass) {
        text.RightAligned(TextOrEmpty(record.classCode), kClassCodeWidth);
    } else {
        text.Text(row->wireCode);
    }
    text.Char(' ');
    text.Number(number, 3);
    text.Char(' ');
    text.Number(m.year - 2000, 2);
    text.Number(m.month, 2);
    text.Number(m.day, 2);
    text.Char(' ');
    text.Number(m.hour, 2);
    text.Number(m.minute, 2);
    text.Char(' ');
    text.LeftAligned(ExtensionField(record.extension), kExtensionWidth);
    if (row->layout == WireLayout::kWakeUp) {
        text.Repeat(' ', kBlankFieldWidth);
        text.Number(HourOf(record.wakeUpTime), 2);
        text.Number(MinuteOf(record.wakeUpTime), 2);
    }
    text.Char(' ');
    return text.Finish();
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
