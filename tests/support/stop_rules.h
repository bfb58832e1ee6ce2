// Watches the callbacks of one run and tells one that came after the run had
// to end, beyond the few that each kind of stop still allows:
//   -99 from a link callback (but not from a lone ACK or NAK byte), in a poll:
//       the ShouldStop that follows every poll; in a command's frame: nothing;
//   a poll byte that could not be written: its log line and that ShouldStop;
//   no memory for a received report: the NAK and that ShouldStop;
// (a lone ACK or NAK that fails brings its line; a traced byte, the trace's
// failure line);
//   GetNextCommand positive: the ShouldStop asked right after it;
//   ShouldStop nonzero: nothing, unless it was the check right after a report
//       was acknowledged: that report is still dispatched (its log line, its
//       report callback, the ShouldStop after a refusal, the further ACK).
// It also checks that GetExchangeType comes first and once, and that a poll
// writes nothing but 'T', ACK and NAK.
#pragma once

#include <cstdint>
#include <string>

namespace pbxtest {

enum class Call : uint8_t {
    kExchangeType,
    kNextCommand,
    kRetry,
    kDone,
    kError,
    kRead,
    kWrite,
    kShouldStop,
    kReportCall,
    kReportWakeUp,
    kLog,
    kLinkState,
};

const char* CallName(Call call);

class StopRules {
public:
    // Every callback in order, with the host's answer. byte: the byte written
    // (kWrite) or read (kRead with result 0); text: the line (kLog).
    void Note(Call call, int32_t result, int byte = -1, const char* text = nullptr);

    bool Broken() const { return !violation_.empty(); }
    const std::string& Violation() const { return violation_; }
    // A stop has been seen: the run must end after the allowed callbacks.
    bool Ending() const { return ending_; }
    // The callback just noted was the ACK of a received report frame.
    bool ReceptionAck() const { return receptionAck_; }
    // Between an ENQ and the next ShouldStop: the driver is sending a command.
    bool SendingCommand() const { return commandMode_; }

private:
    struct Tail {
        int shouldStop = 0;
        int log = 0;
        int report = 0;
        int ack = 0;
        int nak = 0;
    };

    void Stop(const Tail& tail, const std::string& cause);
    void Break(const std::string& what);

    bool started_ = false;
    bool commandMode_ = false;
    bool receptionAck_ = false;
    Call previous_ = Call::kExchangeType;
    int32_t previousResult_ = 0;
    bool ending_ = false;
    Tail tail_;
    std::string cause_;
    std::string violation_;
    int index_ = 0;
};

}  // namespace pbxtest
