/*
 * Checks orders given as a line or as three fields, fills a HostOrder from them and writes orders
 * back as text. ParseOrderLine splits the line, checks the verb and the number of words, and
 * leaves the rest to ParseOrderFields, so both ways in obey the same rules. The caller's command
 * is written only after the last check; a refusal leaves it alone and sets the message and the
 * fault. KindFromName and KindName must agree on the names, or Describe would print a line that
 * cannot be parsed again.
 */
#include "common/order_text.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

namespace pbxhost {
namespace {

// The class code fills a two-character field.
constexpr size_t kMaxClassCode = 2;

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    // Held as unsigned char because isdigit is undefined for negative values, which bytes above
    // 127 can be in a plain char.
    for (unsigned char c : text)
        if (!std::isdigit(c)) return false;
    return true;
}

bool CheckExtension(const std::string& text, std::string& message) {
    if (IsExtension(text)) return true;
    message = kExtensionMessage;
    // Relies on kExtensionMessage holding %s; without it find gives npos and replace throws.
    message.replace(message.find("%s"), 2, text);
    return false;
}

// HH:MM, and as a clerk also writes it: 6:30, 6.30, 06.30, 0630.
bool ParseClock(const std::string& text, int& hour, int& minute, std::string& message, OrderFault& fault) {
    // Splits at the first mark only, so "6:30:00" leaves "30:00" as the minutes and is refused.
    size_t mark = text.find_first_of(":.");
    std::string h, m;
    if (mark != std::string::npos) {
        h = text.substr(0, mark);
        m = text.substr(mark + 1);
    } else if (text.size() == 4) {
        h = text.substr(0, 2);
        m = text.substr(2);
    }
    // Text without a mark that is not four characters long, such as "630", leaves h and m empty
    // and fails here. The length limits also keep stoi in range.
    if (!AllDigits(h) || h.size() > 2 || !AllDigits(m) || m.size() != 2) {
        message = "the time must be HH:MM, not '" + text + "'";
        fault = OrderFault::kClockForm;
        return false;
    }
    hour = std::stoi(h);
    minute = std::stoi(m);
    // The form is right but the value is not, as in 24:00, hence a different fault from the one
    // above.
    if (hour > 23 || minute > 59) {
        message = "no such time of day: '" + text + "'";
        fault = OrderFault::kClock;
        return false;
    }
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

ParseResult ParseOrderLine(const std::string& line, HostOrder& command, std::string& message) {
    OrderFault fault;
    return ParseOrderLine(line, command, message, fault);
}

ParseResult ParseOrderLine(const std::string& line, HostOrder& command, std::string& message, OrderFault& fault) {
    fault = OrderFault::kNone;
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    // A word read by >> is never empty, so its first character exists; blanks before the '#' do
    // not matter.
    if (words.empty() || words[0][0] == '#') return ParseResult::kSkip;

    // Only the verb is lowered: "WAKE 101 6:30" is good here, while ParseOrderFields itself takes
    // lower-case kinds only.
    const std::string verb = Lower(words[0]);
    OrderKind kind;
    if (!KindFromName(verb, kind)) {
        message = "unknown command '" + words[0] + "' (use class, wake or cancel)";
        fault = OrderFault::kVerb;
        return ParseResult::kBad;
    }
    // Tested after the verb is known, so that the usage text fits the command.
    if (words.size() != 3) {
        message = kind == OrderKind::kClass ? "usage: class EXTENSION CODE" : std::string("usage: ") + verb + " EXTENSION HH:MM";
        fault = OrderFault::kUsage;
        return ParseResult::kBad;
    }
    return ParseOrderFields(verb, words[1], words[2], command, message, fault) ? ParseResult::kOrder
                                                                                : ParseResult::kBad;
}

bool ParseOrderFields(const std::string& kind, const std::string& extension, const std::string& value,
                      HostOrder& command, std::string& message, OrderFault& fault) {
    fault = OrderFault::kNone;
    // Filled aside, so a later failure cannot leave command half changed.
    HostOrder result;
    if (!KindFromName(kind, result.kind)) {
        message = "unknown command '" + kind + "' (use class, wake or cancel)";
        fault = OrderFault::kVerb;
        return false;
    }
    if (!CheckExtension(extension, message)) {
        fault = OrderFault::kExtension;
        return false;
    }
    result.extension = extension;
    if (result.kind == OrderKind::kClass) {
        bool plain = !value.empty() && value.size() <= kMaxClassCode;
        for (unsigned char c : value) plain = plain && std::isalnum(c);
        if (!plain) {
            message = "the class code must be 1 or 2 letters or digits, not '" + value + "'";
            fault = OrderFault::kClassCode;
            return false;
        }
        // Kept in the case it was written in.
        result.classCode = value;
    } else if (!ParseClock(value, result.hour, result.minute, message, fault)) {
        // ParseClock has already set the message and the fault.
        return false;
    }
    command = result;
    return true;
}

// Leading zeros count as digits: "0012" is an extension, "00012" is not.
bool IsExtension(const std::string& text) { return AllDigits(text) && text.size() <= kMostExtensionDigits; }

const char* OrderCode(OrderKind kind) {
    switch (kind) {
        case OrderKind::kClass: return "63";
        case OrderKind::kWake: return "64";
        case OrderKind::kCancel: return "65";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

const char* KindName(OrderKind kind) {
    switch (kind) {
        case OrderKind::kClass: return "class";
        case OrderKind::kWake: return "wake";
        case OrderKind::kCancel: return "cancel";
    }
    return "";
}

bool KindFromName(const std::string& name, OrderKind& kind) {
    if (name == "class") kind = OrderKind::kClass;
    else if (name == "wake") kind = OrderKind::kWake;
    else if (name == "cancel") kind = OrderKind::kCancel;
    else return false;
    return true;
}

// Pads both parts, so an order typed as 6.30 is described as 06:30.
std::string ClockText(int hour, int minute) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    return text;
}

std::string Describe(const HostOrder& command) {
    std::string text = std::string(KindName(command.kind)) + " " + command.extension + " ";
    return text + (command.kind == OrderKind::kClass ? command.classCode : ClockText(command.hour, command.minute));
}

}  // namespace pbxhost
