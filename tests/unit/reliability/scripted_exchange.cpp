/*
 * Plays the exchange's end of the line as a state machine driven by the driver's bytes. Received
 * moves the state and puts any answer in an outbox, which Read empties byte by byte. The queued
 * report at the front stays there until it is acknowledged or given up, so a disturbed transfer
 * can start again with the next poll.
 */
#include "scripted_exchange.h"

namespace reliability {
namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kEnq = 0x05, kAck = 0x06, kNak = 0x15;

}  // namespace

std::string Frame(const std::string& body, bool corrupt) {
    // The check covers the body and ETX but not STX. Body "4" gives 0x03 ^ 0x34 = 0x37, or 0x6D
    // when corrupted.
    uint8_t bcc = kEtx;
    for (unsigned char c : body) bcc ^= c;
    if (corrupt) bcc ^= 0x5A;
    std::string frame(1, static_cast<char>(kStx));
    frame += body;
    frame += static_cast<char>(kEtx);
    frame += static_cast<char>(bcc);
    return frame;
}

int32_t ScriptedExchange::Read(uint8_t& byte) {
    if (outbox_.empty()) return 1;
    byte = outbox_.front();
    outbox_.pop_front();
    return 0;
}

const QueuedReport* ScriptedExchange::FrameAwaitingAnswer() const {
    // Points into the queue, so it must be used before the driver's answer goes to Received, which
    // may remove the report.
    return state_ == State::kFrameSent && !reports.empty() ? &reports.front() : nullptr;
}

void ScriptedExchange::Received(uint8_t byte) {
    switch (state_) {
        case State::kCommandFrame:
            // Inside a command frame a 'T' or NAK is plain content, not a poll or an answer.
            if (byte == kEtx) state_ = State::kCommandBcc;
            return;
        case State::kCommandBcc: {
            // The check byte's value is not looked at; the script alone decides the verdict.
            ++framesReceived;
            bool ack = true;
            if (!frameVerdicts.empty()) {
                ack = frameVerdicts.front();
                frameVerdicts.pop_front();
            }
            outbox_.assign(1, ack ? kAck : kNak);
            state_ = State::kIdle;
            return;
        }
        case State::kEnqAnswered:
            if (byte == kStx) {
                state_ = State::kCommandFrame;
                return;
            }
            // No frame followed the ENQ, so the byte is handled below as if the line had been
            // idle.
            state_ = State::kIdle;
            break;
        default:
            break;
    }

    if (byte == 'T') {
        // A poll drops whatever was left unread, so old bytes cannot mix with the new answer.
        outbox_.clear();
        if (reports.empty()) {
            outbox_.push_back('T');
            state_ = State::kIdle;
        } else {
            outbox_.push_back('t');
            state_ = State::kAnnounced;
        }
    } else if (byte == kNak && state_ == State::kAnnounced) {
        QueuedReport& report = reports.front();
        // Only the first sending is spoiled, so the count must go up after the frame is built.
        const std::string frame = Frame(report.body, report.corruptFirst && report.sent == 0);
        ++report.sent;
        outbox_.assign(frame.begin(), frame.end());
        state_ = State::kFrameSent;
    } else if (byte == kNak && state_ == State::kFrameSent) {
        QueuedReport& report = reports.front();
        ++report.refusals;
        // With a limit of 2 the second NAK removes the report, and the reference to it must not be
        // used after that.
        if (report.dropAfterRefusals >= 0 && report.refusals >= report.dropAfterRefusals) reports.pop_front();
        state_ = State::kIdle;
    } else if (byte == kAck && state_ == State::kFrameSent) {
        reports.pop_front();
        state_ = State::kIdle;
    } else if (byte == kEnq) {
        bool ack = true;
        if (!enqAnswers.empty()) {
            ack = enqAnswers.front();
            enqAnswers.pop_front();
        }
        outbox_.assign(1, ack ? kAck : kNak);
        state_ = ack ? State::kEnqAnswered : State::kIdle;
    }
}

}  // namespace reliability
