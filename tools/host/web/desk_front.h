// The front desk's listener: it takes every connection from the network and
// hands the desk's server only whole, bounded requests. cpp-httplib reads a
// request as slowly and as long as the client sends it (a header line every
// few seconds, a chunked body without end, a line without end), and a
// connection holds one of its few threads while it does; here each
// connection is read on a thread of the front's own, against deadlines and
// sizes, and only then passed on over loopback, one request a connection.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "web/desk_texts.h"

namespace pbxhost {

struct FrontLimits {
    size_t longestHead = 16 * 1024;  // the request line and all headers
    size_t mostHeaders = 64;
    size_t longestBody = 16 * 1024;  // Content-Length only: other codings are refused
    int headSeconds = 10;            // from the connection's start to its last header
    int bodySeconds = 10;            // from the last header to the body's end
    int writeSeconds = 10;           // an answer's reader that takes nothing for so long is dropped
    int perAddress = 8;              // connections of one client address at a time
    int connections = 512;           // connections at a time in all
};

// Headers the front adds to what it passes on; a client's own are dropped.
constexpr char kPeerHeader[] = "X-Pbxlink-Peer";
constexpr char kFrontHeader[] = "X-Pbxlink-Front";

using FrontClock = std::chrono::steady_clock;

// A request as the front passes it on (request line, the headers it keeps and
// its own, the body), or the answer that refuses it.
struct FrontRequest {
    std::string head;  // refused: as much of it as came, for the language of the answer
    std::string body;
    const char* refusal = nullptr;  // "408 Request Timeout", ...
    const char* DeskMessages::*why = nullptr;
};

// The language of an answer to a request's head as it came (?lang=, the
// language cookie, Accept-Language), as the pages choose it.
DeskLanguage HeadLanguage(const std::string& head, DeskLanguage fallback);

// Some bytes of the client's by the deadline: their count, 0 at the end, -1
// on an error or when the time is up.
using FrontReader = std::function<ssize_t(char* buffer, size_t size, FrontClock::time_point deadline)>;

// Reads one request within the limits; sendContinue answers a client that
// waits for 100 Continue before its body. It never holds more than the
// longest head and body, whatever the client sends.
FrontRequest ReadFrontRequest(const FrontLimits& limits, const std::string& peer, const std::string& secret,
                              FrontClock::time_point headDeadline, const FrontReader& read,
                              const std::function<void()>& sendContinue);

class DeskFront {
public:
    // secret goes with every request passed on, so that the desk's server can
    // tell them from a local program's that found its loopback port. Refusals
    // are said in language unless the request asks for another.
    DeskFront(FrontLimits limits, std::string secret, DeskLanguage language = DeskLanguage::kEnglish);
    ~DeskFront();  // stops
    DeskFront(const DeskFront&) = delete;
    DeskFront& operator=(const DeskFront&) = delete;

    // address is numeric; port 0: any free one. False with a message.
    bool Bind(const std::string& address, int port, std::string& error);
    int port() const;
    // Answers in TLS with the certificate (PEM, its chain after it) and its
    // key; false with a message.
    bool UseTls(const std::string& certFile, const std::string& keyFile, std::string& error);
    // Passes requests on to 127.0.0.1:innerPort, on a thread of its own.
    void Start(int innerPort);
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pbxhost
