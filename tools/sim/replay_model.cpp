/*
 * Turns trace files into two queues of recorded steps, polls and commands, and plays them back to
 * a live driver. Driver bytes enter a small state machine that takes the front step of the
 * matching queue at each poll or ENQ and puts the recorded answer in an output queue, which is
 * drained one byte at a time. What the driver does otherwise than recorded is noted and listed in
 * the summary, but does not stop the replay. Once a queue is empty, polls get "T" and commands get
 * ACK.
 */
#include "replay_model.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "protocol/control_bytes.h"
#include "protocol/trace_reader.h"

namespace pbxsim {
namespace {

using pbxproto::Answer;
using pbxproto::AnswerName;
using pbxproto::kAck;
using pbxproto::kEnq;
using pbxproto::kNak;
using pbxproto::kPoll;
using pbxproto::kReportFollows;
using pbxproto::ReadableBytes;

// The second modulo brings negative times into the day: -1 becomes 86399, shown as 23:59:59. Times
// past the first day wrap as well: 90061 becomes 3661, shown as 01:01:01.
std::string Clock(int64_t time) {
    const int64_t second = ((time % 86400) + 86400) % 86400;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(second / 3600),
                  static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    return buffer;
}

// Gives an empty string for kNone, so that passing the result to Emit sends nothing. The byte in
// other counts for kOther alone.
std::string AnswerByte(Answer answer, uint8_t other) {
    switch (answer) {
        case Answer::kNone: return "";
        case Answer::kAck: return std::string(1, static_cast<char>(kAck));
        case Answer::kNak: return std::string(1, static_cast<char>(kNak));
        case Answer::kOther: return std::string(1, static_cast<char>(other));
    }
    return "";
}

}  // namespace

// One Conversation reads all the files, and its callbacks hold current by reference, so each step
// is labelled with the file being read at that moment. On failure the recording may already hold
// steps of earlier files.
bool LoadRecording(const std::vector<std::string>& files, Recording& recording, std::string& error,
                   std::vector<std::string>& problems) {
    std::string current;
    pbxproto::Conversation conversation(
        [&](const pbxproto::ConversationEvent& e) {
            ReplayStep step;
            step.where = current + ":" + std::to_string(e.line) + " " + Clock(e.time);
            switch (e.kind) {
                case pbxproto::EventKind::kReport:
                    step.pollAnswer = kReportFollows;
                    step.invited = e.invited;
                    step.frameBytes = e.exchangeBytes;
                    // A body shorter than two characters gives a shorter code, not an exception,
                    // because the position is 0.
                    step.code = e.body.substr(0, 2);
                    step.driverAnswer = e.driverAnswer;
                    step.secondAcks = e.secondAcks;
                    recording.polls.push_back(step);
                    break;
                case pbxproto::EventKind::kPollAnswer:
                    step.pollAnswer = e.answerByte;
                    recording.polls.push_back(step);
                    break;
                case pbxproto::EventKind::kCommand:
                    step.enqAnswer = e.enqAnswer;
                    step.enqByte = e.answerByte;
                    step.frameComplete = e.frameComplete;
                    step.command = e.command;
                    step.commandAnswer = e.commandAnswer;
                    step.commandByte = e.answerByte;
                    recording.commands.push_back(step);
                    break;
                case pbxproto::EventKind::kStray:
                    if (e.rx) recording.strayExchangeBytes += static_cast<int>(e.bytes.size());
                    break;
                case pbxproto::EventKind::kGap: break;
            }
        },
        0);
    conversation.onProblem = [&](int line, const std::string& what) {
        // A line number of 0 or less is left out: the problem then names the file alone.
        problems.push_back(current + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what);
    };
    // Each file counts as the day after the one before it, so the files have to be given in the
    // order of their days.
    int64_t day = 0;
    for (const std::string& path : files) {
        current = path;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "cannot read the trace " + path;
            return false;
        }
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Asked for anew before each file, since it depends on where the previous one left the
        // conversation.
        pbxproto::TraceContinuation continuation = conversation.Continuation();
        const pbxproto::TraceReadResult result =
            pbxproto::ReadTrace(data.data(), data.size(), day++, continuation, conversation);
        if (!result.isTrace) {
            error = path + ": not a trace file of the driver";
            return false;
        }
        recording.files.push_back(path);
    }
    // Called after the last file and not after each, so an exchange may run on from one file into
    // the next.
    conversation.Finish();
    return true;
}

// The totals are read from the member, because the parameter has been moved from. They are kept
// apart since playing shortens the queues.
ReplayModel::ReplayModel(Recording recording) : recording_(std::move(recording)) {
    pollSteps_ = recording_.polls.size();
    commandSteps_ = recording_.commands.size();
}

void ReplayModel::Account(const std::string& line) {
    if (onAccount) onAccount(line);
}

void ReplayModel::Differs(const std::string& what) {
    const std::string line = (stepFromRecording_ ? step_.where + ": " : std::string()) + what;
    differences_.push_back(line);
    Account("differs from the recording: " + line);
}

void ReplayModel::Emit(const std::string& bytes) {
    for (unsigned char c : bytes) out_.push_back(c);
}

// Also serves as the clock of a command frame: a driver that falls silent sends no byte to
// OnDriverByte, so the expiry has to be noticed here, or the state would stay kCommand.
bool ReplayModel::NextByteForDriver(uint8_t& byte, int64_t nowMs) {
    if (state_ == State::kCommand && command_.Expired(nowMs)) CommandFrameDone(false);
    if (out_.empty()) return false;
    byte = out_.front();
    out_.pop_front();
    return true;
}

// The step in progress is not put back in its queue; after the line returns, the next poll or ENQ
// takes the following one.
void ReplayModel::OnLineDown(const std::string& why, int64_t) {
    out_.clear();
    secondAcksDue_ = 0;
    if (state_ != State::kIdle) Account("line down (" + why + ") in the middle of " + step_.where);
    state_ = State::kIdle;
    Account("line down: " + why);
}

// Takes the first byte of a turn. OnDriverByte also comes here with a byte that ended another
// state's step, so the state is reset first.
void ReplayModel::Idle(uint8_t byte, int64_t nowMs) {
    state_ = State::kIdle;
    // Second ACKs count only directly after the report they belong to; a byte of another kind
    // cancels those still due.
    if (byte != kAck) secondAcksDue_ = 0;
    if (byte == kPoll) {
        if (recording_.polls.empty()) {
            ++pollsBeyond_;
            stepFromRecording_ = false;
            Emit("T");
            return;
        }
        step_ = recording_.polls.front();
        recording_.polls.pop_front();
        stepFromRecording_ = true;
        ++pollsPlayed_;
        Emit(std::string(1, static_cast<char>(step_.pollAnswer)));
        if (step_.pollAnswer == kReportFollows) {
            state_ = State::kAwaitNak;
            Account("<- T  -> t (" + step_.where + ", report " + ReadableBytes(step_.code) + ")");
        } else {
            Account("<- T  -> " + ReadableBytes(std::string(1, static_cast<char>(step_.pollAnswer))) + " (" +
                    step_.where + ")");
        }
        return;
    }
    if (byte == kEnq) {
        // Beyond the recording a fresh step stands in, with ACK for both the ENQ and the frame.
        // Replacing step_ also clears the old place and command.
        if (recording_.commands.empty()) {
            ++commandsBeyond_;
            stepFromRecording_ = false;
            step_ = ReplayStep();
            step_.enqAnswer = step_.commandAnswer = Answer::kAck;
            step_.frameComplete = true;
        } else {
            step_ = recording_.commands.front();
            recording_.commands.pop_front();
            stepFromRecording_ = true;
            ++commandsPlayed_;
        }
        Emit(AnswerByte(step_.enqAnswer, step_.enqByte));
        Account("<- ENQ  -> " + std::string(AnswerName(step_.enqAnswer)) +
                (stepFromRecording_ ? " (" + step_.where + ")" : std::string(" (beyond the recording)")));
        // After an answer other than ACK no frame is awaited: the recorded command is used up and
        // the driver's next byte starts a new turn.
        if (step_.enqAnswer == Answer::kAck) {
            state_ = State::kCommand;
            command_.Expect(nowMs);
        }
        return;
    }
    // With one second ACK recorded, FrameAnswered takes the first ACK, this branch swallows the
    // second without a word, and a third would be a difference.
    if (byte == kAck && secondAcksDue_ > 0) {
        --secondAcksDue_;
        return;
    }
    stepFromRecording_ = false;
    Differs("the driver sent " + pbxproto::ByteName(byte) + " where the recording has a poll or ENQ");
}

// Ends a report step. The same step is not sent again after a NAK: a repeat comes from the next
// recorded poll, if the recording has one there.
void ReplayModel::FrameAnswered(Answer answer) {
    state_ = State::kIdle;
    if (answer != step_.driverAnswer)
        Differs("report " + ReadableBytes(step_.code) + ": the driver answered " + AnswerName(answer) +
                ", recorded " + AnswerName(step_.driverAnswer));
    if (answer == Answer::kAck && step_.secondAcks > 0) secondAcksDue_ = step_.secondAcks;
}

// Ends a command step, whole or cut short. The text is parsed in either case, so the account can
// describe even a part of a frame.
void ReplayModel::CommandFrameDone(bool complete) {
    state_ = State::kIdle;
    command_.End();
    const pbxproto::CommandFields sent = pbxproto::ParseCommand(command_.frame().text());
    if (!stepFromRecording_) {
        if (complete) Emit(std::string(1, static_cast<char>(kAck)));
        Account("<- command " + pbxproto::CommandDescription(sent) + (complete ? "  -> ACK" : " cut short") +
                " (beyond the recording)");
        return;
    }
    const pbxproto::CommandFields& recorded = step_.command;
    // The fields are compared only when both frames are whole; a cut on one side alone is already
    // a difference.
    if (complete != step_.frameComplete)
        Differs(std::string("command frame ") + (complete ? "sent whole" : "cut short") + ", recorded " +
                (step_.frameComplete ? "whole" : "cut short"));
    else if (complete && (sent.kind != recorded.kind || sent.sequence != recorded.sequence ||
                          sent.extension != recorded.extension || sent.classCode != recorded.classCode ||
                          sent.wakeHour != recorded.wakeHour || sent.wakeMinute != recorded.wakeMinute))
        Differs("command #" + std::to_string(sent.sequence) + " " + pbxproto::CommandDescription(sent) +
                ", recorded #" + std::to_string(recorded.sequence) + " " + pbxproto::CommandDescription(recorded));
    // The recorded answer goes out even if the command differs. A frame cut short gets none,
    // whatever was recorded.
    if (complete) Emit(AnswerByte(step_.commandAnswer, step_.commandByte));
    Account("<- command #" + std::to_string(sent.sequence) + " " + pbxproto::CommandDescription(sent) + "  -> " +
            (complete ? AnswerName(step_.commandAnswer) : "cut short") + " (" + step_.where + ")");
}

void ReplayModel::OnDriverByte(uint8_t byte, int64_t nowMs) {
    switch (state_) {
        case State::kIdle: Idle(byte, nowMs); return;
        case State::kAwaitNak:
            if (byte == kNak) {
                // The step's frame bytes are sent as they are, and the state moves on even when
                // there are none.
                if (!step_.invited) Differs("the driver invited a frame the recording does not have");
                Emit(step_.frameBytes);
                state_ = State::kAwaitAnswer;
                return;
            }
            // Without a NAK the byte belongs to a new turn, so it goes on to Idle. It is a
            // difference only if the recorded driver did send the NAK.
            if (step_.invited) Differs("the driver did not invite the frame, recorded it did");
            Idle(byte, nowMs);
            return;
        case State::kAwaitAnswer:
            if (byte == kAck || byte == kNak) {
                FrameAnswered(byte == kAck ? Answer::kAck : Answer::kNak);
                return;
            }
            // Neither ACK nor NAK: the report counts as unanswered and the byte is then handled as
            // the start of the next turn.
            FrameAnswered(Answer::kNone);
            Idle(byte, nowMs);
            return;
        case State::kCommand:
            switch (command_.Take(byte, nowMs)) {
                case pbxproto::CommandReceiver::Has::kTaken:
                case pbxproto::CommandReceiver::Has::kStray: return;
                case pbxproto::CommandReceiver::Has::kFrame: CommandFrameDone(true); return;
                // The byte that broke off the frame is not part of it, so the command is closed
                // first and the byte then starts its own turn.
                case pbxproto::CommandReceiver::Has::kNextTurn:
                    CommandFrameDone(false);
                    Idle(byte, nowMs);
                    return;
            }
            return;
    }
}

std::string ReplayModel::Summary() const {
    std::string out = "=== replay ledger ===\n";
    std::string files;
    for (const std::string& f : recording_.files) files += (files.empty() ? "" : ", ") + f;
    char line[512];
    std::snprintf(line, sizeof line, "recording: %s: %zu polls with an answer, %zu commands\n", files.c_str(),
                  pollSteps_, commandSteps_);
    out += line;
    std::snprintf(line, sizeof line, "played: polls %d of %zu, commands %d of %zu\n", pollsPlayed_, pollSteps_,
                  commandsPlayed_, commandSteps_);
    out += line;
    std::snprintf(line, sizeof line, "beyond the recording: polls answered T %d, commands taken %d\n", pollsBeyond_,
                  commandsBeyond_);
    out += line;
    if (recording_.strayExchangeBytes > 0) {
        std::snprintf(line, sizeof line, "exchange bytes outside any exchange, not played: %d\n",
                      recording_.strayExchangeBytes);
        out += line;
    }
    out += "differences from the recording: " + std::to_string(differences_.size()) + "\n";
    for (const std::string& d : differences_) out += "  " + d + "\n";
    return out;
}

}  // namespace pbxsim
