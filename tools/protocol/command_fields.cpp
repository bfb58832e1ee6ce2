/*
 * Takes the text of an exchange command apart into CommandFields and puts the result into words.
 * ParseCommand chooses by the first characters and the length between the wake-up and the class
 * layout; both parsers use ReadHead for the sequence number and moment of sending, then
 * ReadExtension. Nothing is thrown for a bad text: the fields read so far stay in the entry and
 * its reason says what is wrong. CommandDescription therefore has to cope with entries that are
 * only partly filled.
 */
#include "protocol/command_fields.h"

#include <cctype>
#include <cstdio>

namespace pbxproto {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The bounds check comes first, so callers may ask about a stretch that runs past the end of the
// text and simply get false.
bool AllDigits(const std::string& text, size_t from, size_t count) {
    if (from + count > text.size()) return false;
    for (size_t i = from; i < from + count; ++i)
        if (!IsDigit(text[i])) return false;
    return true;
}

// Checks nothing itself: the stretch must already be known to be digits inside the text. Nine
// digits, the most a caller passes, still fit a 32-bit int.
int Number(const std::string& text, size_t from, size_t count) {
    int value = 0;
    for (size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

std::string TrimTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// " <seq> YYMMDD HHMM " from pos: the sequence number, at least three digits.
// Returns the position after the closing blank, or 0 when it does not match.
size_t ReadHead(const std::string& text, size_t pos, CommandFields& entry, std::string& reason) {
    if (pos >= text.size() || text[pos] != ' ') return 0;
    size_t digits = 0;
    while (pos + 1 + digits < text.size() && IsDigit(text[pos + 1 + digits])) ++digits;
    // The upper limit keeps Number from overflowing.
    if (digits < 3 || digits > 9) return 0;
    // Written before the rest of the head is checked, so a failed call can leave a sequence number
    // behind; ParseClass tries its positions on a copy for that reason.
    entry.sequence = Number(text, pos + 1, digits);
    pos += 1 + digits;
    // From pos on: a blank, YYMMDD at 1 to 6, a blank at 7, HHMM at 8 to 11, a blank at 12. The
    // length is tested first, which keeps the indexing after it in bounds.
    if (pos + 13 > text.size() || text[pos] != ' ' || !AllDigits(text, pos + 1, 6) || text[pos + 7] != ' ' ||
        !AllDigits(text, pos + 8, 4) || text[pos + 12] != ' ')
        return 0;
    const int month = Number(text, pos + 3, 2);
    const int day = Number(text, pos + 5, 2);
    const int hour = Number(text, pos + 8, 2);
    const int minute = Number(text, pos + 10, 2);
    entry.moment = text.substr(pos + 1, 11);
    // Values out of range are no mismatch: the layout is right, so the position is still returned
    // and the caller goes on to read the other fields. The day is held against 31 in every month.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) reason = "date or time of sending out of range";
    return pos + 13;
}

// The extension field: at least four characters, the extension first
// (leading white space was removed by the sender), blanks filling it.
bool ReadExtension(const std::string& field, CommandFields& entry, std::string& reason) {
    if (field.size() < 4) {
        reason = "extension field shorter than 4 characters";
        return false;
    }
    entry.extension = TrimTrailingBlanks(field);
    if (entry.extension.empty()) {
        reason = "no extension";
        return false;
    }
    // The cast matters: std::isspace is undefined for a negative char, which a byte above 127 can
    // be.
    if (std::isspace(static_cast<unsigned char>(entry.extension[0]))) {
        reason = "extension field starts with white space";
        return false;
    }
    return true;
}

// Expects ParseCommand to have checked the first three characters. The kind is set before anything
// can fail, so a malformed text is still reported as a wake-up command.
void ParseWakeUp(const std::string& text, CommandFields& entry) {
    entry.kind = text[1] == '5' ? CommandKind::kWakeUpSet : CommandKind::kWakeUpCancel;
    std::string reason;
    const size_t rest = ReadHead(text, 2, entry, reason);
    if (rest == 0) {
        entry.reason = "sequence number, date or time of sending malformed";
        return;
    }
    // Extension field (4 or more), 64 blanks, HHMM, a blank.
    if (text.size() < rest + 4 + 64 + 5) {
        entry.reason = "too short for a wake-up command (" + std::to_string(text.size()) + " characters)";
        return;
    }
    // The extension field varies in length, so the time is found from the end. In the shortest
    // command, 92 characters with a three-digit sequence number, the head ends at 19, the
    // extension takes 19 to 22, the blanks 23 to 86, the time 87 to 90 and the closing blank 91.
    const size_t timeAt = text.size() - 5;
    if (text.back() != ' ' || !AllDigits(text, timeAt, 4)) {
        entry.reason = "wake-up time malformed";
        return;
    }
    for (size_t i = timeAt - 64; i < timeAt; ++i)
        if (text[i] != ' ') {
            entry.reason = "blank field before the wake-up time is not 64 blanks";
            return;
        }
    if (!ReadExtension(text.substr(rest, timeAt - 64 - rest), entry, reason)) {
        entry.reason = reason;
        return;
    }
    entry.wakeHour = Number(text, timeAt, 2);
    entry.wakeMinute = Number(text, timeAt + 2, 2);
    // Replaces a complaint about the moment of sending, if there was one; the hour and minute stay
    // in the entry as read.
    if (entry.wakeHour > 23 || entry.wakeMinute > 59) reason = "wake-up time out of range";
    entry.reason = reason;
}

void ParseClass(const std::string& text, CommandFields& entry) {
    entry.kind = CommandKind::kClass;
    // The class code is right-aligned in two characters or longer; find the
    // first place from there on where the fixed fields follow.
    std::string reason;
    // The code's length is unknown, so each position from 2 on is tried as the start of the head,
    // and the first match wins. " 1 123 261224 0730 204  " matches at 2: the code is "1" and the
    // extension "204".
    for (size_t at = 2; at + 13 + 5 <= text.size(); ++at) {
        CommandFields candidate = entry;
        std::string candidateReason;
        const size_t rest = ReadHead(text, at, candidate, candidateReason);
        if (rest == 0) continue;
        entry = candidate;
        // Stops at the head, so a code of blanks alone becomes empty and is reported below as "no
        // class code".
        size_t leading = 0;
        while (leading < at && text[leading] == ' ') ++leading;
        entry.classCode = text.substr(leading, at - leading);
        if (text.back() != ' ') {
            entry.reason = "class command does not end in a blank";
            return;
        }
        if (!ReadExtension(text.substr(rest, text.size() - 1 - rest), entry, reason)) {
            entry.reason = reason;
            return;
        }
        entry.reason = entry.classCode.empty() ? "no class code" : candidateReason;
        return;
    }
    entry.kind = CommandKind::kUnknown;
    entry.reason = "not a command layout (" + std::to_string(text.size()) + " characters)";
}

}  // namespace

const char* CommandKindName(CommandKind kind) {
    switch (kind) {
        case CommandKind::kUnknown: return "unknown";
        case CommandKind::kClass: return "class";
        case CommandKind::kWakeUpSet: return "wake-up set";
        case CommandKind::kWakeUpCancel: return "wake-up cancel";
    }
    return "?";
}

CommandFields ParseCommand(const std::string& text) {
    CommandFields entry;
    entry.text = text;
    const bool wakeUp = text.size() >= 3 && text[0] == '6' && (text[1] == '5' || text[1] == '6') && text[2] == ' ';
    if (wakeUp && text.size() >= 88) {
        ParseWakeUp(text, entry);
    } else {
        ParseClass(text, entry);
        // Such a text starts with "65 " or "66 ", which ParseClass takes for the class code. The
        // kind is put right and the false code cleared, while the sequence number, moment and
        // extension it read are kept.
        if (wakeUp && entry.kind == CommandKind::kClass) {
            // A wake-up text cut before its wake-up time reads like a class command.
            entry.kind = text[1] == '5' ? CommandKind::kWakeUpSet : CommandKind::kWakeUpCancel;
            entry.classCode.clear();
            entry.reason = "too short for a wake-up command (" + std::to_string(text.size()) + " characters)";
        }
    }
    return entry;
}

std::string CommandDescription(const CommandFields& c) {
    // snprintf cuts a longer description at 159 characters and still ends it with a zero;
    // returning the buffer copies it into a string.
    char buffer[160];
    switch (c.kind) {
        case CommandKind::kClass:
            std::snprintf(buffer, sizeof buffer, "class %s for %s", c.classCode.c_str(), c.extension.c_str());
            return buffer;
        case CommandKind::kWakeUpSet:
        case CommandKind::kWakeUpCancel:
            if (c.extension.empty()) return CommandKindName(c.kind);  // a frame cut before its fields
            // A negative hour means that no wake-up time was read, so the description leaves it
            // out: "wake-up set for 204" instead of "wake-up set for 204 at 06:30".
            if (c.wakeHour < 0) {
                std::snprintf(buffer, sizeof buffer, "%s for %s", CommandKindName(c.kind), c.extension.c_str());
                return buffer;
            }
            std::snprintf(buffer, sizeof buffer, "%s for %s at %02d:%02d", CommandKindName(c.kind), c.extension.c_str(),
                          c.wakeHour, c.wakeMinute);
            return buffer;
        case CommandKind::kUnknown: break;
    }
    return "unknown command";
}

}  // namespace pbxproto
