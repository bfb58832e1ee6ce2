// The exchange's side of a recorded trace played again: the same answers to
// polls, the same report frames (damaged ones too) and the same answers to
// commands, each in the order recorded, so that a field problem can be
// reproduced on a desk with the real driver and host. Polls are answered
// from the recorded polls in turn and ENQs from the recorded commands, so a
// host whose commands come at other moments still gets the recorded answers.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "protocol/command_fields.h"
#include "protocol/frame_reader.h"
#include "protocol/conversation.h"
#include "exchange_side.h"

namespace pbxsim {

struct ReplayStep {
    std::string where;  // "FILE:LINE HH:MM:SS" of the recording
    // A poll: its answer; after 't' the bytes that followed the driver's NAK.
    uint8_t pollAnswer = 0;
    bool invited = false;
    std::string frameBytes;
    std::string code;
    pbxproto::Answer driverAnswer = pbxproto::Answer::kNone;
    int secondAcks = 0;
    // A command: the answers to ENQ and to the frame.
    pbxproto::Answer enqAnswer = pbxproto::Answer::kNone;
    uint8_t enqByte = 0;
    bool frameComplete = false;
    pbxproto::CommandFields command;
    pbxproto::Answer commandAnswer = pbxproto::Answer::kNone;
    uint8_t commandByte = 0;
};

struct Recording {
    std::vector<std::string> files;
    std::deque<ReplayStep> polls;     // polls that brought an answer, in order
    std::deque<ReplayStep> commands;  // ENQs, in order
    int strayExchangeBytes = 0;       // bytes from the exchange outside any exchange; not played
};

// Reads the trace files in order; false with the reason when one cannot be
// read or is not a trace. Lines not as the driver writes them go to problems.
bool LoadRecording(const std::vector<std::string>& files, Recording& recording, std::string& error,
                   std::vector<std::string>& problems);

class ReplayModel : public ExchangeSide {
public:
    explicit ReplayModel(Recording recording);

    void OnDriverByte(uint8_t byte, int64_t nowMs) override;
    bool NextByteForDriver(uint8_t& byte, int64_t nowMs) override;
    void OnLineDown(const std::string& why, int64_t nowMs) override;
    std::string Summary() const override;

    const std::vector<std::string>& differences() const { return differences_; }
    size_t PollsLeft() const { return recording_.polls.size(); }
    size_t CommandsLeft() const { return recording_.commands.size(); }

private:
    enum class State { kIdle, kAwaitNak, kAwaitAnswer, kCommand };

    void Idle(uint8_t byte, int64_t nowMs);
    void Differs(const std::string& what);
    void Account(const std::string& line);
    void Emit(const std::string& bytes);
    void FrameAnswered(pbxproto::Answer answer);
    void CommandFrameDone(bool complete);

    Recording recording_;
    size_t pollSteps_ = 0;
    size_t commandSteps_ = 0;
    std::deque<uint8_t> out_;
    State state_ = State::kIdle;
    ReplayStep step_;             // the step in progress
    bool stepFromRecording_ = false;
    pbxproto::CommandReceiver command_;
    int secondAcksDue_ = 0;
    int pollsPlayed_ = 0;
    int commandsPlayed_ = 0;
    int pollsBeyond_ = 0;
    int commandsBeyond_ = 0;
    std::vector<std::string> differences_;
};

}  // namespace pbxsim
