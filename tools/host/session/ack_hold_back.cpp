#include "session/ack_hold_back.h"

#include "protocol/control_bytes.h"
#include "protocol/report_codes.h"

namespace pbxhost {

void AckHoldBack::Read(uint8_t byte) {
    if (frame_.started()) frame_.Take(byte);
    else if (byte == pbxproto::kStx) frame_.Start();
}

bool AckHoldBack::Hold(const unsigned char* bytes, int32_t count) {
    // The driver's other ACKs (confirmations, a second ACK) go out at once.
    const bool hold = count == 1 && bytes[0] == pbxproto::kAck && frame_.started() &&
                      pbxproto::ReachesHost(frame_.text());
    frame_ = pbxproto::FrameReader(kCodeLength);
    if (hold) {
        held_ = true;
        stopAsksSinceAck_ = 0;
    }
    return hold;
}

bool AckHoldBack::Release() {
    if (!held_) return false;
    held_ = false;
    // As with any lone ACK, a failure here is the next exchange's to find.
    link_.Write(&pbxproto::kAck, 1);
    return true;
}

bool AckHoldBack::Drop() {
    if (!held_) return false;
    held_ = false;
    return true;
}

bool AckHoldBack::StopAsked() { return held_ && stopAsksSinceAck_++ > 0 && Release(); }

}  // namespace pbxhost
