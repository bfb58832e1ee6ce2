// The front desk's listener reading what a client sends, in pieces of any
// size, then the desk answering what it passes on, all in process. Whatever
// the bytes (chunked or long bodies, endless lines, many or long headers,
// ranges, forged peer headers), the front holds no more than its limits,
// passes on only a whole request with a body of its Content-Length, none of
// the headers it owns or drops, and the desk's answer is HTTP, no handler
// fails, and no answer is larger than the largest the desk can give.
// Input: a byte choosing the size of the pieces the client sends (1 to 256),
// then the connection's bytes.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/console.h"
#include "in_process_http.h"
#include "station/live_state.h"
#include "store/store.h"
#include "web/desk_front.h"
#include "web/desk_service.h"

namespace {

using namespace pbxhost;

constexpr char kSecret[] = "fuzz-front-secret-0123456789";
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

FrontLimits Limits() {
    FrontLimits l;
    l.longestHead = 1024;
    l.mostHeaders = 16;
    l.longestBody = 512;
    return l;
}

struct Desk {
    Desk() : console(std::fopen("/dev/null", "w"), std::fopen("/dev/null", "w")) {
        char pattern[] = "/tmp/pbxlink-fuzz-front-XXXXXX";
        if (mkdtemp(pattern) == nullptr) Fail("mkdtemp", "", "");
        directory = pattern;
        database = directory + "/desk.db";
        std::string error;
        store = Store::Open(database, error);
        if (!store) Fail("the database", error, "");
        CallRow call;
        call.receivedAt = call.callStart = "2024-03-15 09:00:00";
        call.durationSeconds = 60;
        call.callingExtension = "101";
        call.dialledNumber = "=1+2";
        call.pulses = 3;
        store->AddCall(call, error);
        DeskSettings s;
        s.where.address = "127.0.0.1";
        s.where.port = 8080;
        s.database = database;
        s.frontSecret = kSecret;
        s.burst = s.loginBurst = 1e15;
        s.perSecond = s.loginPerSecond = 1e15;
        service = std::make_unique<DeskService>(s, *store, live, console);
        service->Mount(server, 8080);
    }
    ~Desk() {
        service.reset();
        store.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) unlink((database + suffix).c_str());
        rmdir(directory.c_str());
    }
    Console console;
    std::string directory, database;
    std::unique_ptr<Store> store;
    LiveState live;
    std::unique_ptr<DeskService> service;
    InProcessServer server;
};

void CheckPassedOn(const FrontRequest& r, const std::string& input, const FrontLimits& limits) {
    const std::string head = Lower(r.head);
    if (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)
        Fail("a head without its end", input, r.head);
    if (r.body.size() > limits.longestBody) Fail("a body over the limit passed on", input, r.head);
    size_t peers = 0, fronts = 0;
    for (size_t at = head.find("\r\n") + 2; at + 2 < head.size();) {
        const size_t end = head.find("\r\n", at);
        const std::string line = head.substr(at, end - at);
        for (const char* dropped : {"range:", "transfer-encoding:", "connection: keep", "expect:", "if-range:"})
            if (line.rfind(dropped, 0) == 0) Fail("a header passed on that the front drops", input, r.head);
        if (line.rfind("x-pbxlink-peer:", 0) == 0) ++peers;
        if (line.rfind("x-pbxlink-front:", 0) == 0) {
            ++fronts;
            if (line != std::string("x-pbxlink-front: ") + Lower(kSecret)) Fail("a forged front header", input, r.head);
        }
        if (line.rfind("content-length:", 0) == 0 && std::strtoull(line.c_str() + 15, nullptr, 10) != r.body.size())
            Fail("a body of another length than its header", input, r.head);
        at = end + 2;
    }
    if (peers != 1 || fronts != 1) Fail("the front's own headers not once each", input, r.head);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Desk desk;
    const FrontLimits limits = Limits();
    const size_t piece = 1 + data[0];
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t position = 0;
    const FrontReader read = [&](char* buffer, size_t room, FrontClock::time_point) -> ssize_t {
        const size_t n = std::min({room, piece, input.size() - position});
        std::memcpy(buffer, input.data() + position, n);
        position += n;
        return static_cast<ssize_t>(n);
    };
    const FrontRequest r =
        ReadFrontRequest(limits, "127.0.0.1", kSecret, FrontClock::now() + std::chrono::seconds(10), read, [] {});
    // The most it may have taken in: the longest head with its end, and the longest body.
    if (position > limits.longestHead + 4 + limits.longestBody) Fail("more read than the limits hold", input, r.head);
    if (r.refusal != nullptr) {
        // A refusal is said in the language its head asks for, whatever the head holds.
        if (r.why == nullptr) Fail("a refusal without a reason", input, r.refusal);
        if (Say(HeadLanguage(r.head, DeskLanguage::kEnglish), r.why).empty()) Fail("an empty refusal", input, r.refusal);
        return 0;
    }
    CheckPassedOn(r, input, limits);

    const std::string answer = desk.server.Answer(r.head + r.body);
    if (answer.empty()) return 0;
    if (answer.rfind("HTTP/1.1 ", 0) != 0) Fail("an answer that is not HTTP", input, answer);
    if (answer.compare(9, 3, "500") == 0) Fail("a handler failed", input, answer);
    if (answer.size() > kLargestAnswer) Fail("an answer larger than the desk's largest", input, answer.substr(0, 400));
    return 0;
}
