// Commands as the operator writes them, one a line:
//   class EXT CODE     set the class of service of a telephone
//   wake EXT HH:MM     set a wake-up call
//   cancel EXT HH:MM   cancel a wake-up call
// Blank lines and lines starting with '#' are skipped.
#pragma once

#include <cstddef>
#include <string>

namespace pbxhost {

enum class OrderKind { kClass, kWake, kCancel };

struct HostOrder {
    OrderKind kind = OrderKind::kClass;
    std::string extension;
    std::string classCode;   // class only
    int hour = 0, minute = 0;  // wake and cancel only
};

enum class ParseResult { kOrder, kSkip, kBad };

// kBad comes with a message that says what is wrong with the line.
ParseResult ParseOrderLine(const std::string& line, HostOrder& command, std::string& message);

// What a kBad line got wrong, for a message in another language.
enum class OrderFault { kNone, kVerb, kUsage, kExtension, kClassCode, kClockForm, kClock };
ParseResult ParseOrderLine(const std::string& line, HostOrder& command, std::string& message, OrderFault& fault);

// The same order from its three fields (a form's, a database row's): kind
// "class", "wake" or "cancel", the extension, and the class code or HH:MM.
// False with the message and the fault when it is not good.
bool ParseOrderFields(const std::string& kind, const std::string& extension, const std::string& value,
                      HostOrder& command, std::string& message, OrderFault& fault);

// An extension is what the exchange numbers its telephones with: 1 to
// kMostExtensionDigits digits, the width of its extension field.
inline constexpr size_t kMostExtensionDigits = 4;
bool IsExtension(const std::string& text);
// The message for one that is not, with %s where the text goes.
inline constexpr char kExtensionMessage[] = "the extension must be 1 to 4 digits, not '%s'";

// The driver's code for the kind: "63", "64" or "65".
const char* OrderCode(OrderKind kind);
const char* KindName(OrderKind kind);
bool KindFromName(const std::string& name, OrderKind& kind);

// "HH:MM" of a wake or cancel command.
std::string ClockText(int hour, int minute);

// The line form again, for messages.
std::string Describe(const HostOrder& command);

}  // namespace pbxhost
