// The desk's server reading what a client sends, in pieces of any size, and
// the desk answering it, all in process. Whatever the bytes (chunked or long
// bodies, endless lines, many or long headers, ranges, bare CR or LF, forged
// desk headers, several requests kept alive), the reader holds no more than
// its limits, hands the desk only a whole request with a body of its
// Content-Length, no header it drops or refuses and no line with a CR, LF or
// NUL; every refusal has its words; the answer is HTTP, no handler fails,
// and no answer is larger than the largest the desk can give.
// Input: a byte choosing the size of the pieces the client sends (1 to 256),
// then the connection's bytes.
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_desk.h"
#include "in_process_http.h"
#include "web/server/desk_request_reader.h"

namespace {

using namespace pbxhost;

// Far above any answer of this small desk; a multiplied one is far above it too.
constexpr size_t kLargestAnswer = 256 * 1024;

[[noreturn]] void Fail(const char* what, const std::string& input, const std::string& more) {
    std::fprintf(stderr, "check failed: %s\n--- input\n%.2000s\n--- then\n%.2000s\n", what, input.c_str(),
                 more.c_str());
    std::abort();
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

ServerLimits Limits() {
    ServerLimits l;
    l.longestHead = 1024;
    l.longestLine = 512;
    l.mostHeaders = 16;
    l.longestBody = 512;
    return l;
}

struct Desk {
    Desk() : room("pbxlink-fuzz-front") {
        room.AddCall("101", "=1+2");
        service = room.Desk();
        server.Serve(*service, Limits());
    }
    FuzzDesk room;
    std::unique_ptr<DeskAnswers> service;
    InProcessServer server;
};

bool Clean(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

void CheckHandedOver(const DeskRequest& r, const std::string& input, const ServerLimits& limits) {
    if (r.body.size() > limits.longestBody) Fail("a body over the limit handed over", input, r.target);
    if (!Clean(r.method) || !Clean(r.target)) Fail("a request line with a CR, LF or NUL", input, r.target);
    for (const auto& [name, value] : r.headers) {
        const std::string lower = Lower(name);
        if (!Clean(name) || !Clean(value)) Fail("a header with a CR, LF or NUL", input, name + ": " + value);
        for (const char* dropped : {"range", "transfer-encoding", "if-range"})
            if (lower == dropped) Fail("a header handed over that the desk drops or refuses", input, name);
        if (lower.rfind("x-pbxlink-", 0) == 0 && lower != "x-pbxlink-desk") Fail("a desk's own header", input, name);
        if (lower == "expect" && Lower(value) != "100-continue") Fail("an Expect handed over", input, value);
        if (lower == "content-length" && std::strtoull(value.c_str(), nullptr, 10) != r.body.size())
            Fail("a body of another length than its header", input, value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Desk desk;
    const ServerLimits limits = Limits();
    const size_t piece = 1 + data[0];
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string answer =
        desk.server.Answer(input, piece, [&](const DeskRequest& r) { CheckHandedOver(r, input, limits); });
    // The most it may hold unread: the longest head, a piece beyond it, and a body.
    if (desk.server.mostHeld() > limits.longestHead + piece + limits.longestBody)
        Fail("more held than the limits allow", input, answer.substr(0, 400));
    if (answer.empty()) return 0;
    if (answer.rfind("HTTP/1.1 ", 0) != 0) Fail("an answer that is not HTTP", input, answer);
    if (answer.compare(9, 3, "500") == 0) Fail("a handler failed", input, answer);
    if (answer.find("\r\n\r\n\n") != std::string::npos) Fail("a refusal without words", input, answer);
    if (answer.size() > kLargestAnswer) Fail("an answer larger than the desk's largest", input, answer.substr(0, 400));
    return 0;
}
