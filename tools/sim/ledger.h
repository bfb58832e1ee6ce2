// What the simulated exchange saw and did, kept for the summary at the end
// and for tests that compare it with what the host received.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/command_fields.h"
#include "protocol/control_bytes.h"

namespace pbxsim {

using pbxproto::CommandKind;
using pbxproto::CommandKindName;
using pbxproto::ReadableBytes;

enum class ReportOutcome {
    kQueued,        // not yet sent, or refused and waiting to be sent again
    kAwaitingAnswer,
    kAcknowledged,  // the driver said ACK to the frame
    kGivenUp,       // refused more often than the resends allow
};

struct ReportEntry {
    int id = 0;              // 1, 2, ... in the order queued
    std::string code;        // first two body bytes
    std::string body;        // between STX and ETX
    std::string origin;      // "call", "wake-up", "class", "script", "request"
    int sends = 0;           // frames sent for it
    int refusals = 0;        // NAKs (or no answer) to those frames
    int cutOff = 0;          // frames whose answer the line's drop cut off
    ReportOutcome outcome = ReportOutcome::kQueued;
    // Faults played on its frames, in order ("bad-bcc", ...).
    std::vector<std::string> faults;
    bool damagedFrameAcknowledged = false;  // the driver took a frame that was played damaged
};

// A command frame as the exchange took it: its fields (text, kind, number,
// class or wake-up time, and why it was refused) and what became of it.
struct CommandEntry : pbxproto::CommandFields {
    bool blockCheckGood = false;
    bool acknowledged = false;  // answered ACK
    bool cutShort = false;      // given up unanswered: no frame, half a frame, a dropped line
};

struct ProtocolViolation {
    int64_t atMs = 0;  // since the model's first byte
    uint8_t byte = 0;
    std::string what;
};

struct Ledger {
    std::vector<ReportEntry> reports;
    std::vector<CommandEntry> commands;
    std::vector<ProtocolViolation> violations;
    int polls = 0;
    int pollsAnsweredNothing = 0;  // 'T'
    int pollsAnsweredReport = 0;   // 't'
    int pollsUnanswered = 0;       // no-answer and silence faults
    int enqs = 0;
    int enqsRefused = 0;           // nak-enq fault
    int secondAcks = 0;            // the extra ACK after a confirmation or unsupported report
    std::array<int, 8> faultsPlayed{};  // by FaultKind

    // Reports of the code that the driver acknowledged, in the order acknowledged.
    std::vector<const ReportEntry*> Acknowledged(const std::string& code = "") const;
};

const char* OutcomeName(ReportOutcome outcome);

// The ledger as the summary printed at the end.
std::string FormatLedger(const Ledger& ledger);

}  // namespace pbxsim
