// The exchange's side of the link: answers polls, sends queued reports as
// frames, takes command frames, and plays faults on purpose. Bytes go in and
// out one at a time, so the same model serves an in-process test in virtual
// time and a pseudo-terminal or socket in real time.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "exchange_side.h"
#include "faults.h"
#include "protocol/frame_reader.h"
#include "ledger.h"
#include "sim_rng.h"
#include "shared/wall_time.h"

namespace pbxsim {

struct SimSettings {
    // "HOTELCIL", "CIL2", "CIL3" or any other name; CIL2 puts the call type
    // of a call record at payload offset 54, every other name at 58.
    std::string exchangeType = "HOTELCIL";
    // Telephones that make the generated calls.
    std::vector<std::string> extensions{"101", "102", "103", "104"};

    // Call records: this many queued at the start, then one every
    // callEveryMs (0: none), while fewer than callLimit were generated
    // (negative: no limit).
    int callsAtStart = 0;
    int64_t callEveryMs = 0;
    int callLimit = -1;
    std::string callTypes = "a";  // each record takes one of these at random
    int maxPulses = 40;
    int maxDurationSeconds = 1800;
    uint64_t seed = 1;  // for the generated contents; faults have their own

    // Wake-up orders: each accepted set order gets a report, due at its
    // wake-up time or at once. Codes are used in turn, one per order.
    bool wakeUpReportsAtOnce = false;
    std::vector<std::string> wakeUpCodes{"40"};
    char wakeUpStatus = 'Y';

    // Class commands: a class code in barringClasses is confirmed with "43"
    // (outside line barred), every other one with "44" (allowed).
    bool classReports = true;
    std::vector<std::string> barringClasses{"0"};

    // Report bodies sent in order before anything generated; a script file
    // holds one body a line (see script.h for its form).
    std::vector<std::string> scriptBodies;
    std::string scriptFile;

    // A report refused by the driver is sent again at the next polls at most
    // this many times, then given up.
    int maxResends = 3;

    FaultSettings faults;

    // The account reports idle polls (answered 'T') too.
    bool accountIdlePolls = false;
};

class ExchangeModel : public ExchangeSide {
public:
    explicit ExchangeModel(SimSettings settings);

    void OnDriverByte(uint8_t byte, int64_t nowMs) override;
    bool NextByteForDriver(uint8_t& byte, int64_t nowMs) override;
    void OnLineDown(const std::string& why, int64_t nowMs) override;
    std::string Summary() const override;

    const Ledger& ledger() const { return ledger_; }

    // Empty, or why the settings could not be used (a script that cannot be read).
    const std::string& SetupError() const { return setupError_; }

    // Queues a report body as it goes between STX and ETX.
    void QueueReportBody(const std::string& body, const std::string& origin = "request");
    // Queues a report of the code with a body of that code's least length.
    void QueueCode(const std::string& code);
    // Generates one call record now.
    void QueueCall();
    size_t QueuedReports() const { return queue_.size(); }

    // Date fields of generated reports; the machine's clock unless set.
    void SetWallClock(std::function<pbxclock::WallTime()> clock) { wallClock_ = std::move(clock); }

    const SimSettings& settings() const { return settings_; }

private:
    enum class State {
        kIdle,            // waiting for a poll or ENQ
        kAwaitNak,        // said 't', waiting for the NAK that invites the frame
        kAwaitAnswer,     // sent a report frame, waiting for ACK or NAK
        kCommand,         // said ACK to ENQ: the command frame comes
    };

    struct Pending {
        int entry;  // index in ledger_.reports
        std::string body;
    };

    struct WakeUpOrder {
        std::string extension;
        int64_t dueMinute = 0;  // MinuteNumber of the wake-up
        int hour = 0;
        int minute = 0;
        int command = -1;  // index in ledger_.commands
    };

    void OnPoll(int64_t nowMs);
    void OnEnq(int64_t nowMs);
    // ACK, NAK, or 0 when the driver went on without answering.
    void OnFrameAnswer(uint8_t byte);
    void OnCommandFrame(bool blockCheckGood);
    // The command in progress ends without an answer.
    void GiveUpCommand(const std::string& reason);
    void SendReportFrame();
    void Violation(uint8_t byte, const std::string& what);
    void Account(const std::string& line);
    bool Play(FaultKind kind);
    void Emit(uint8_t byte) { out_.push_back(byte); }
    void Tick(int64_t nowMs);
    void QueueWakeUpReport(const WakeUpOrder& order);
    pbxclock::WallTime Wall() const;

    SimSettings settings_;
    Ledger ledger_;
    std::string setupError_;
    std::function<pbxclock::WallTime()> wallClock_;
    Rng faultRng_;
    Rng contentRng_;
    std::array<int, kFaultKinds> faultsPlayed_{};

    State state_ = State::kIdle;
    std::deque<uint8_t> out_;
    std::deque<Pending> queue_;
    std::vector<WakeUpOrder> wakeUps_;
    pbxproto::CommandReceiver command_;
    int silenceLeft_ = 0;
    int secondAcksDue_ = 0;
    int exchangeSequence_ = 0;
    int wakeUpCodeTurn_ = 0;
    int callsGenerated_ = 0;
    bool started_ = false;
    bool damagedFrame_ = false;
    int64_t nextCallMs_ = 0;
    int64_t lastDriverByteMs_ = 0;
    int64_t startMs_ = 0;
};

}  // namespace pbxsim
