/*
 * Turns the fields of an order into a HostOrder by rebuilding the command line and giving it to
 * ParseOrderLine. The kind is checked first, since it decides how the later messages are worded.
 */
#include "web/desk_orders.h"

namespace pbxhost {
namespace {

// A field is one word of a command line: nothing in it may split or end the line.
bool OneWord(const std::string& text) {
    // The limit of 16 is coarser than the lengths the messages name; ParseOrderLine still judges
    // what passes.
    if (text.empty() || text.size() > 16) return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F || c == '#') return false;
    return true;
}

}  // namespace

bool OrderFromFields(const std::string& kind, const std::string& extension, const std::string& value,
                     HostOrder& command, std::string& message) {
    OrderKind parsed;
    if (!KindFromName(kind, parsed)) {
        message = "unknown order '" + kind + "' (use class, wake or cancel)";
        return false;
    }
    const bool isClass = parsed == OrderKind::kClass;
    if (!OneWord(extension)) {
        message = "the extension must be 1 to 4 digits, not '" + extension + "'";
        return false;
    }
    if (!OneWord(value)) {
        message = isClass ? "the class code must be 1 or 2 letters or digits, not '" + value + "'"
                          : "the time must be HH:MM, not '" + value + "'";
        return false;
    }
    // OneWord has passed both values, so the line has three words, as in "wake 101 06:30".
    return ParseOrderLine(kind + " " + extension + " " + value, command, message) == ParseResult::kOrder;
}

}  // namespace pbxhost
