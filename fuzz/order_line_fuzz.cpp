// An order line (class, wake, cancel) as typed, read from a file, queued or
// posted: a line taken is within the exchange's fields and reads back as
// itself, as the queue reads its rows again; a line refused says why.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command_text.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    pbxhost::HostCommand command;
    std::string message;
    switch (pbxhost::ParseCommandLine(line, command, message)) {
        case pbxhost::ParseResult::kSkip: return 0;
        case pbxhost::ParseResult::kBad:
            if (message.empty()) Fail("refused without a reason", line);
            return 0;
        case pbxhost::ParseResult::kCommand: break;
    }
    if (!Digits(command.extension, 4)) Fail("extension outside its field", line);
    if (command.kind == pbxhost::CommandKind::kClass) {
        if (command.classCode.empty() || command.classCode.size() > 2) Fail("class code outside its field", line);
        for (unsigned char c : command.classCode)
            if (!std::isalnum(c)) Fail("class code not letters or digits", line);
    } else if (command.hour < 0 || command.hour > 23 || command.minute < 0 || command.minute > 59) {
        Fail("no such time of day", line);
    }
    const std::string code = pbxhost::CommandCode(command.kind);
    if (code != "63" && code != "64" && code != "65") Fail("no driver code", line);

    pbxhost::HostCommand again;
    std::string why;
    if (pbxhost::ParseCommandLine(pbxhost::Describe(command), again, why) != pbxhost::ParseResult::kCommand ||
        again.kind != command.kind || again.extension != command.extension || again.classCode != command.classCode ||
        again.hour != command.hour || again.minute != command.minute)
        Fail("does not read back as itself", line);
    return 0;
}
