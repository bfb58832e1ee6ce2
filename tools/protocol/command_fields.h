// Reads a command text as the exchange takes it: the class command
// "%2s %03d %02d%02d%02d %02d%02d %4s " and the wake-up set and cancel
// commands "65 ..." and "66 ..." with 64 blanks before the wake-up time.
#pragma once

#include <string>

namespace pbxproto {

enum class CommandKind { kUnknown, kClass, kWakeUpSet, kWakeUpCancel };

struct CommandFields {
    std::string text;        // between STX and ETX
    CommandKind kind = CommandKind::kUnknown;
    std::string reason;      // what is wrong with it; empty when well-formed
    int sequence = 0;
    std::string classCode;
    std::string extension;   // the extension field with its filler removed
    int wakeHour = -1;
    int wakeMinute = -1;
    std::string moment;      // YYMMDD HHMM of sending, as written
};

// "unknown", "class", "wake-up set", "wake-up cancel".
const char* CommandKindName(CommandKind kind);

// Fills kind and the fields; on a layout fault kind is kUnknown or the
// command's kind, and reason says what is wrong (empty when well-formed).
// A wake-up text cut before its wake-up time keeps its kind.
CommandFields ParseCommand(const std::string& text);

// "class 31 for 101", "wake-up set for 101 at 06:30", "unknown command".
std::string CommandDescription(const CommandFields& command);

}  // namespace pbxproto
