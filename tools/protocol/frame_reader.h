// The one receive path of a frame, for every side of the link: the text
// after STX up to ETX, then the block check; and, for the exchange's side,
// a command from the ACK to ENQ to the frame's last byte. The protocol's
// gaps and counts that reading a frame depends on are named here once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pbxproto {

// The driver keeps this many bytes of a report's body; the rest only enter
// the block check.
constexpr size_t kReportBodyCapacity = 1023;
// Command texts longer than the driver could ever send are not kept whole.
constexpr size_t kCommandCapacity = 4096;
// The driver sends frame bytes 10 ms apart; a longer gap than this means it
// gave the frame up (a write failed, or it was stopped).
constexpr int64_t kCommandGapMs = 2000;
// Its next poll or ENQ comes at least 500 ms after its last byte; a frame
// byte that late is no frame byte, even where the text could hold it.
constexpr int64_t kNextTurnMs = 400;

class FrameReader {
public:
    // What the frame has, after a byte.
    enum class Has { kText, kEnd, kCheck };  // kEnd: ETX came; kCheck: the block check came

    explicit FrameReader(size_t capacity) : capacity_(capacity) {}
    // STX came: a new frame.
    void Start();
    // The next byte after STX; after the check, bytes are no longer taken.
    Has Take(uint8_t byte);

    bool started() const { return started_; }
    bool ended() const { return ended_; }          // ETX came
    bool checkCame() const { return checkCame_; }
    const std::string& text() const { return text_; }  // as far as the capacity
    std::string& text() { return text_; }
    std::string Code() const { return text_.substr(0, 2); }
    uint8_t check() const { return check_; }              // as received
    uint8_t expectedCheck() const { return accumulator_; }  // over the text and ETX
    bool checkRight() const { return checkCame_ && check_ == accumulator_; }

private:
    size_t capacity_;
    bool started_ = false, ended_ = false, checkCame_ = false;
    std::string text_;
    uint8_t accumulator_ = 0;
    uint8_t check_ = 0;
};

// The exchange's side of a command, from its ACK to ENQ: STX, the text, ETX
// and the block check, each byte at the driver's pace.
class CommandReceiver {
public:
    enum class Has {
        kTaken,     // a byte of the frame
        kFrame,     // the block check came: the frame is whole (checkRight says whether it is sound)
        kNextTurn,  // a poll or ENQ of the driver's next turn: this command ends cut short
        kStray,     // no STX where the frame should start
    };

    // The ACK to ENQ went out at nowMs.
    void Expect(int64_t nowMs);
    bool active() const { return active_; }
    Has Take(uint8_t byte, int64_t nowMs);
    // True when the driver has sent nothing of the command for too long; the
    // command ends there.
    bool Expired(int64_t nowMs) const { return active_ && nowMs - lastByteMs_ > kCommandGapMs; }
    // The command is over (given up, or answered).
    void End() { active_ = false; }

    const FrameReader& frame() const { return frame_; }

private:
    bool active_ = false;
    int64_t lastByteMs_ = 0;
    FrameReader frame_{kCommandCapacity};
};

}  // namespace pbxproto
