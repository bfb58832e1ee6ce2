// The sending side of the link: data frames with their handshake, lone ACK and NAK.
#pragma once

#include <cstdint>

#include "pbxlink/pbxlink.h"

namespace pbx {

enum SendResult : int32_t {
    kSendStop = -1,
    kSendWritten = 0,
    kSendNoAck = 2,
    kSendWriteFailed = 3,
    kSendAcknowledged = 4,
};

// The longest text a frame carries.
constexpr int32_t kMaxFrameText = 1021;

int32_t SendFrame(const DriverHost& host, const char* text);
int32_t SendAck(const DriverHost& host);
int32_t SendNak(const DriverHost& host);

}  // namespace pbx
