// The front desk's answer to any request, as its server receives it from a
// connection on loopback (here in process, without a socket): method, path
// and query, headers (cookies, tokens, origins), form and JSON bodies; on a
// desk without an access token and on one with it. Only a request that may
// queue an order queues one, no text sent in or stored comes back as markup,
// no file but the desk's own is served, and no handler fails with an
// exception.
// Input: a byte of choices (bits 0-2 the method, 7: the rest is the
// connection's bytes as they are; bit 3 the desk with a token; bit 4 the
// desk's own Host header; bit 5 the API header; bits 6-7 the content type),
// then the path and query, the header lines and the body, cut at NUL bytes.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_desk.h"
#include "in_process_http.h"

namespace {

using namespace pbxhost;

constexpr char kToken[] = "fuzz-access-token-0123456789";
// Markup that no page of the desk holds: where it comes back, text was not escaped.
constexpr char kMarker[] = "<pbxfuzz";

[[noreturn]] void Fail(const char* what, const std::string& request, const std::string& answer) {
    std::fprintf(stderr, "check failed: %s\n--- request\n%s\n--- answer\n%.2000s\n", what, request.c_str(),
                 answer.c_str());
    std::abort();
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Desks {
    Desks() : room("pbxlink-fuzz-desk") {
        // Rows whose texts are markup, as an exchange may send any byte.
        room.AddCall("101", std::string(kMarker) + ">021");
        room.AddCall(std::string(kMarker) + ">", "091234567");
        WakeUpRow wake;
        wake.code = "40";
        wake.extension = std::string(kMarker) + ">";
        wake.wakeUpDate = "2024-03-15";
        wake.wakeUpAt = "2024-03-15 06:30:00";
        wake.status = "Y";
        std::string error;
        room.store().AddWakeUp(wake, error);
        room.live().HostStarted("2024-03-15 08:00:00");
        for (int i = 0; i < 2; ++i) {
            desk[i] = room.Desk(i == 0 ? "" : kToken);
            server[i].Serve(*desk[i]);
        }
        sqlite3_open_v2(room.database().c_str(), &reader, SQLITE_OPEN_READWRITE, nullptr);
        // The desk answers in process as on its port, or the inputs reach nothing.
        const std::string status = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";
        if (server[0].Answer(status).rfind("HTTP/1.1 200 OK\r\n", 0) != 0)
            Fail("the desk does not answer in process", status, server[0].Answer(status));
    }

    long long Orders() {
        sqlite3_stmt* statement = nullptr;
        long long n = -1;
        if (sqlite3_prepare_v2(reader, "SELECT count(*) FROM commands", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            n = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        // Queued orders pile up over millions of inputs.
        if (n > 2000) sqlite3_exec(reader, "DELETE FROM commands", nullptr, nullptr, nullptr);
        return n > 2000 ? 0 : n;
    }

    ~Desks() {
        for (auto& d : desk) d.reset();
        sqlite3_close(reader);
    }

    FuzzDesk room;
    std::unique_ptr<DeskAnswers> desk[2];
    InProcessServer server[2];
    sqlite3* reader = nullptr;
};

std::string Field(const uint8_t*& at, const uint8_t* end) {
    const uint8_t* start = at;
    while (at < end && *at != 0) ++at;
    std::string field(reinterpret_cast<const char*>(start), static_cast<size_t>(at - start));
    if (at < end) ++at;
    return field;
}

// The connection's first answer, read by its Content-Length as a client reads it. The
// answers to further requests in the same input are not told apart: a HEAD among them
// has a length but no body.
void CheckAnswers(const std::string& request, const std::string& answer, bool head) {
    if (answer.empty()) return;
    if (answer.rfind("HTTP/1.1 ", 0) != 0) Fail("an answer that is not HTTP", request, answer);
    if (answer.compare(9, 3, "500") == 0) Fail("a handler failed", request, answer);
    // The first line of /etc/passwd, unless the request itself holds it (a value shown back).
    if (answer.find("root:x:0:") != std::string::npos && request.find("root:x:0:") == std::string::npos)
        Fail("a file of the system served", request, answer);
    const size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos || head) return;
    const std::string headers = Lower(answer.substr(0, headEnd));
    const size_t length = headers.find("\r\ncontent-length: ");
    if (length == std::string::npos || headers.find("\r\ncontent-type: text/html") == std::string::npos) return;
    const size_t size = std::strtoul(headers.c_str() + length + 18, nullptr, 10);
    if (answer.substr(headEnd + 4, size).find(kMarker) != std::string::npos) Fail("text shown as markup", request, answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Desks desks;
    const uint8_t choices = data[0];
    const uint8_t* at = data + 1;
    const uint8_t* end = data + size;
    static const char* const kMethods[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", "PATCH"};

    std::string request;
    if ((choices & 7) == 7) {
        request.assign(reinterpret_cast<const char*>(at), static_cast<size_t>(end - at));
    } else {
        std::string path = Field(at, end);
        std::string headers = Field(at, end);
        const std::string body(reinterpret_cast<const char*>(at), static_cast<size_t>(end - at));
        if (path.empty() || path[0] != '/') path = "/" + path;
        request = std::string(kMethods[choices & 7]) + " " + path + " HTTP/1.1\r\n";
        if (choices & 16) request += "Host: 127.0.0.1:8080\r\n";
        if (choices & 32) request += "X-Pbxlink-Desk: 1\r\n";
        static const char* const kTypes[] = {nullptr, "application/x-www-form-urlencoded", "application/json",
                                             "text/plain"};
        if (const char* type = kTypes[choices >> 6]) request += std::string("Content-Type: ") + type + "\r\n";
        for (size_t start = 0; start < headers.size();) {
            size_t stop = headers.find('\n', start);
            if (stop == std::string::npos) stop = headers.size();
            request += headers.substr(start, stop - start) + "\r\n";
            start = stop + 1;
        }
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    const bool withToken = (choices & 8) != 0;
    const long long before = desks.Orders();
    const std::string answer = desks.server[withToken ? 1 : 0].Answer(request);
    const long long after = desks.Orders();

    CheckAnswers(request, answer, request.rfind("HEAD", 0) == 0);
    if (after > before) {
        const std::string asked = Lower(request);
        if (asked.find("x-pbxlink-desk") == std::string::npos || asked.find("/api/orders") == std::string::npos)
            Fail("an order queued without the API's header", request, answer);
        if (withToken && request.find(kToken) == std::string::npos)
            Fail("an order queued without the access token", request, answer);
    }
    return 0;
}
