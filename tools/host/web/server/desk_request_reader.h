// One request read from the bytes of a connection, once: Beast's parser
// within the server's limits, then what the desk refuses itself. The
// server feeds it what it reads; the fuzz target feeds it anything.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "web/desk_settings.h"
#include "web/server/desk_http.h"
#include "web/texts/desk_texts.h"

namespace pbxhost {

// Why a request is refused: its status and what is said.
struct Refusal {
    int status = 0;
    const char* DeskMessages::*why = nullptr;
    explicit operator bool() const { return status != 0; }
};

// Headers the desk itself sets or trusts: from a client they are refused.
// X-Pbxlink-Desk is the API's own header and comes from clients by design.
bool IsDeskOwnHeader(const std::string& name);

class RequestReader {
public:
    explicit RequestReader(const ServerLimits& limits);
    ~RequestReader();
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    enum class State { kHead, kBody, kDone, kRefused };
    // Takes bytes of the connection; how many were used (the rest belong to
    // the next request, or are waiting for more of this one).
    size_t Put(const char* data, size_t size);
    State state() const { return state_; }
    // Whether any byte of the head has come yet.
    bool Started() const { return started_; }
    // The client waits for 100 Continue before it sends its body.
    bool WantsContinue() const;
    const Refusal& refusal() const { return refusal_; }
    // The request, once done; keep_alive tells whether the client wants the
    // connection kept.
    DeskRequest Take(bool& keepAlive);
    // A refusal the server itself decided (a deadline, the connection's end).
    void Refuse(int status, const char* DeskMessages::*why);

private:
    void CheckHead();
    struct Parser;
    const ServerLimits& limits_;
    std::unique_ptr<Parser> parser_;
    State state_ = State::kHead;
    bool started_ = false;
    bool continueWanted_ = false;
    Refusal refusal_;
};

}  // namespace pbxhost
