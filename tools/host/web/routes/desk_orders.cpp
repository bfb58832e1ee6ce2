/*
 * Turns the typed fields of an order into a HostOrder, or into the message that explains the
 * refusal. The extension and the value are trimmed and must each be one word before
 * ParseOrderFields judges what they mean; the kind is taken exactly as given. The overload with a
 * DeskSay does the work, and the one with a string calls it and words the result in English.
 */
#include "web/routes/desk_orders.h"

namespace pbxhost {
namespace {

// A field is one word of a command line: nothing in it may split or end the line.
bool OneWord(const std::string& text) {
    if (text.empty() || text.size() > 16) return false;
    // The char is unsigned so that bytes from 0x80 up, as in UTF-8 letters, do not compare as
    // negative and count as control characters.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F || c == '#') return false;
    return true;
}

// Blanks around what was typed are no part of it.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    // For " 101 " first is 1 and the last non-blank is at 3, so 3 - 1 + 1 = 3 characters are kept.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

bool OrderFromFields(const std::string& kind, const std::string& typedExtension, const std::string& typedValue,
                     HostOrder& command, DeskSay& message) {
    const std::string extension = Trimmed(typedExtension), value = Trimmed(typedValue);
    OrderKind parsed;
    if (!KindFromName(kind, parsed)) {
        message = {&DeskMessages::unknownOrder, {kind}};
        return false;
    }
    const bool isClass = parsed == OrderKind::kClass;
    if (!OneWord(extension)) {
        message = {&DeskMessages::extensionDigits, {extension}};
        return false;
    }
    // An empty value also ends here, with the message that suits the kind.
    if (!OneWord(value)) {
        message = {isClass ? &DeskMessages::classCode : &DeskMessages::timeForm, {value}};
        return false;
    }
    std::string english;
    OrderFault fault;
    if (ParseOrderFields(kind, extension, value, command, english, fault)) return true;
    // A known kind: only a field can be wrong.
    switch (fault) {
        case OrderFault::kExtension: message = {&DeskMessages::extensionDigits, {extension}}; break;
        case OrderFault::kClassCode: message = {&DeskMessages::classCode, {value}}; break;
        case OrderFault::kClock: message = {&DeskMessages::noSuchTime, {value}}; break;
        default: message = {&DeskMessages::timeForm, {value}}; break;
    }
    return false;
}

bool OrderFromFields(const std::string& kind, const std::string& extension, const std::string& value,
                     HostOrder& command, std::string& message) {
    DeskSay say;
    // The DeskSay as last argument picks the other overload, so this is no recursion.
    if (OrderFromFields(kind, extension, value, command, say)) return true;
    message = MessageText(DeskLanguage::kEnglish, say);
    return false;
}

}  // namespace pbxhost
