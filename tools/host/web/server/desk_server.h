// The front desk's HTTP server: one event loop holds every connection
// against its deadlines (the TLS handshake, the head, the body, the idle
// time between requests, the reader of an answer), so a slow or broken
// client costs its buffers, not a thread. Whole requests are answered by a
// few threads of its own. Boost.Beast reads the requests, once; OpenSSL
// speaks TLS.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "web/server/desk_http.h"
#include "web/server/desk_request_reader.h"

namespace pbxhost {

class DeskServer {
public:
    // Answers a whole request; it runs on one of the server's threads.
    using Handler = std::function<void(DeskRequest&, DeskResponse&)>;
    // The server's own refusals, said in the client's language where its
    // head was read (null: it was not).
    using Refuser = std::function<std::string(const DeskRequest* head, const char* DeskMessages::*why)>;

    DeskServer(ServerLimits limits, Handler handler, Refuser refuser);
    ~DeskServer();  // stops
    DeskServer(const DeskServer&) = delete;
    DeskServer& operator=(const DeskServer&) = delete;

    // Answers in TLS with the certificate (PEM, its chain after it) and its
    // key, a secret file; false with a message.
    bool UseTls(const std::string& certFile, const std::string& keyFile, std::string& error);
    // address is numeric; port 0: any free one. False with a message.
    bool Bind(const std::string& address, int port, std::string& error);
    int port() const;
    void Start();
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pbxhost
