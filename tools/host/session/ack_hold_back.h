// The ACK of a report that reaches a report callback goes out only once the
// host has stored the report: the exchange keeps a report until it hears the
// ACK, so one the host could not store is sent again, to this run or the next.
// Every other write of the driver passes at once.
#pragma once

#include <cstdint>
#include <string>

#include "link/byte_link.h"
#include "protocol/frame_reader.h"

namespace pbxhost {

class AckHoldBack {
public:
    explicit AckHoldBack(ByteLink& link) : link_(link) {}
    AckHoldBack(const AckHoldBack&) = delete;
    AckHoldBack& operator=(const AckHoldBack&) = delete;

    // Every byte the driver reads, to know the frame the next ACK answers.
    void Read(uint8_t byte);
    // Every write of the driver. True: it was the ACK of such a report, held
    // back and not written; false: the caller writes it.
    bool Hold(const unsigned char* bytes, int32_t count);
    bool held() const { return held_; }
    // Writes the held ACK. False when none was held.
    bool Release();
    // Forgets the held ACK without writing it. False when none was held.
    bool Drop();
    // The driver asked whether to stop. The first ask after the ACK is the
    // poll's own, before the report is dispatched; a later one comes after
    // the dispatch, so the report never reached a report callback and the
    // ACK is released. True when that released it.
    bool StopAsked();

private:
    // The frame read since the driver last wrote, as far as its code.
    static constexpr size_t kCodeLength = 2;

    ByteLink& link_;
    pbxproto::FrameReader frame_{kCodeLength};
    bool held_ = false;
    int stopAsksSinceAck_ = 0;
};

}  // namespace pbxhost
