/*
 * Gathers a frame's text, ETX and block check byte by byte; CommandReceiver adds the wait for STX
 * and uses the time between bytes to notice an abandoned command.
 */
#include "protocol/frame_reader.h"

#include "protocol/control_bytes.h"

namespace pbxproto {

void FrameReader::Start() {
    started_ = true;
    ended_ = checkCame_ = false;
    text_.clear();
    accumulator_ = check_ = 0;
}

FrameReader::Has FrameReader::Take(uint8_t byte) {
    if (checkCame_) return Has::kCheck;
    if (ended_) {
        check_ = byte;
        checkCame_ = true;
        return Has::kCheck;
    }
    // Comes before the capacity test, so dropped bytes and ETX still count in the check.
    accumulator_ ^= byte;
    if (byte == kEtx) {
        ended_ = true;
        return Has::kEnd;
    }
    if (text_.size() < capacity_) text_ += static_cast<char>(byte);
    return Has::kText;
}

void CommandReceiver::Expect(int64_t nowMs) {
    active_ = true;
    lastByteMs_ = nowMs;
    frame_ = FrameReader(kCommandCapacity);
}

CommandReceiver::Has CommandReceiver::Take(uint8_t byte, int64_t nowMs) {
    const bool turn = byte == kPoll || byte == kEnq;
    if (!frame_.started()) {
        if (byte == kStx) {
            frame_.Start();
            lastByteMs_ = nowMs;
            return Has::kTaken;
        }
        return turn ? Has::kNextTurn : Has::kStray;
    }
    // Before ETX, a 'T' 400 ms after the last byte is the next turn, at 399 ms text. After ETX it
    // is the block check, however late.
    if (!frame_.ended() && turn && nowMs - lastByteMs_ >= kNextTurnMs) return Has::kNextTurn;
    lastByteMs_ = nowMs;
    return frame_.Take(byte) == FrameReader::Has::kCheck ? Has::kFrame : Has::kTaken;
}

}  // namespace pbxproto
