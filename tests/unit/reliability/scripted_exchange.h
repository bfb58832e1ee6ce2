// A small exchange that answers what the driver actually writes, so a fault
// on the line does not throw a fixed script out of step: a poll gets 'T' or
// 't', the NAK after 't' gets the frame of the first queued report, an ACK
// takes it off the queue, a NAK has it sent again; ENQ gets ACK or NAK, and a
// command frame the verdict its script gives.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace reliability {

// What the host must be offered for a report once the driver acknowledges it.
struct Delivery {
    enum Kind { kCall, kWakeUp, kLine, kNothing };
    Kind kind = kNothing;
    std::string detail;  // dialled number, wake-up extension or log line
};

struct QueuedReport {
    int id = 0;
    std::string body;
    Delivery delivery;
    bool corruptFirst = false;  // the first frame has a wrong block check
    int dropAfterRefusals = -1; // the exchange gives up after so many NAKs; -1 never
    int sent = 0;
    int refusals = 0;
};

class ScriptedExchange {
public:
    std::deque<QueuedReport> reports;
    std::deque<bool> enqAnswers;     // true ACK, false NAK; empty: ACK
    std::deque<bool> frameVerdicts;  // the same for command frames

    // 0 with a byte, or 1 when the exchange has nothing to say.
    int32_t Read(uint8_t& byte);
    // A byte that reached the exchange.
    void Received(uint8_t byte);

    // The report whose frame went out last, while its answer is awaited; null otherwise.
    const QueuedReport* FrameAwaitingAnswer() const;
    bool Idle() const { return state_ == State::kIdle && outbox_.empty(); }
    int framesReceived = 0;

private:
    enum class State { kIdle, kAnnounced, kFrameSent, kEnqAnswered, kCommandFrame, kCommandBcc };

    State state_ = State::kIdle;
    std::deque<uint8_t> outbox_;
};

std::string Frame(const std::string& body, bool corrupt = false);

}  // namespace reliability
