// The front desk answering a connection's bytes in this process, without a
// socket, as its server answers a connection from 127.0.0.1: the same
// request reader (Beast's parser and the desk's refusals), the same answers
// and the same heads written. Only the socket loop is left out. Only fuzz
// targets use it.
#pragma once

#include <functional>
#include <string>

#include "web/server/desk_request_reader.h"
#include "web/routes/desk_answers.h"

class InProcessServer {
public:
    // Each request seen whole, as the desk is handed it.
    using Seen = std::function<void(const pbxhost::DeskRequest&)>;
    InProcessServer() = default;
    void Serve(pbxhost::DeskAnswers& service, pbxhost::ServerLimits limits = {}) {
        service_ = &service;
        limits_ = limits;
    }
    // The bytes written back to a connection that sent request in pieces of
    // piece bytes and then ended; keep-alive lets it carry several.
    std::string Answer(const std::string& request, size_t piece = 1 << 20, const Seen& seen = nullptr);
    // The most bytes held unread at any moment of the last Answer.
    size_t mostHeld() const { return mostHeld_; }

private:
    pbxhost::DeskAnswers* service_ = nullptr;
    pbxhost::ServerLimits limits_;
    size_t mostHeld_ = 0;
};
