// An order (class, wake, cancel) as typed, read from a file or queued (a
// line), or posted from the front desk (kind, extension and value: the input
// cut at its first two NUL bytes): an order taken is within the exchange's
// fields and reads back as itself, as the queue reads its rows again; the
// fields of a post are taken as they were typed, less the blanks around
// them; a refusal says why.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/order_text.h"
#include "web/routes/desk_orders.h"

namespace {

using pbxhost::OrderKind;
using pbxhost::HostOrder;
using pbxhost::ParseResult;

[[noreturn]] void Fail(const char* what, const std::string& line) {
    std::fprintf(stderr, "check failed: %s: '%s'\n", what, line.c_str());
    std::abort();
}

bool Digits(const std::string& text, size_t most) {
    if (text.empty() || text.size() > most) return false;
    for (unsigned char c : text)
        if (!std::isdigit(c)) return false;
    return true;
}

void CheckTaken(const HostOrder& command, const std::string& line) {
    if (!Digits(command.extension, 4)) Fail("extension outside its field", line);
    if (command.kind == OrderKind::kClass) {
        if (command.classCode.empty() || command.classCode.size() > 2) Fail("class code outside its field", line);
        for (unsigned char c : command.classCode)
            if (!std::isalnum(c)) Fail("class code not letters or digits", line);
    } else if (command.hour < 0 || command.hour > 23 || command.minute < 0 || command.minute > 59) {
        Fail("no such time of day", line);
    }
    const std::string code = pbxhost::OrderCode(command.kind);
    if (code != "63" && code != "64" && code != "65") Fail("no driver code", line);

    HostOrder again;
    std::string why;
    if (pbxhost::ParseOrderLine(pbxhost::Describe(command), again, why) != ParseResult::kOrder ||
        again.kind != command.kind || again.extension != command.extension || again.classCode != command.classCode ||
        again.hour != command.hour || again.minute != command.minute)
        Fail("does not read back as itself", line);
}

void CheckLine(const std::string& line) {
    HostOrder command;
    std::string message;
    switch (pbxhost::ParseOrderLine(line, command, message)) {
        case ParseResult::kSkip: return;
        case ParseResult::kBad:
            if (message.empty()) Fail("refused without a reason", line);
            return;
        case ParseResult::kOrder: CheckTaken(command, line); return;
    }
}

// What the clerk meant: blanks around a field are no part of it.
std::string Typed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void CheckPosted(const std::string& input) {
    const size_t first = input.find('\0');
    const size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
    if (second == std::string::npos) return;
    const std::string kind = input.substr(0, first);
    const std::string extension = input.substr(first + 1, second - first - 1);
    const std::string value = input.substr(second + 1);
    HostOrder command;
    std::string message;
    if (!pbxhost::OrderFromFields(kind, extension, value, command, message)) {
        if (message.empty()) Fail("a post refused without a reason", input);
        return;
    }
    if (command.extension != Typed(extension)) Fail("a post's extension changed", input);
    if (command.kind == OrderKind::kClass && command.classCode != Typed(value))
        Fail("a post's class code changed", input);
    CheckTaken(command, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    CheckLine(input);
    CheckPosted(input);
    return 0;
}
