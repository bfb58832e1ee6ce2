// The reception of reports from an arbitrary byte stream: polls one after the
// other until the stream is spent. Input: one byte of settings (bit 0 the
// trace, bits 1-3 which allocation fails), then the exchange's bytes; 0xFE
// escapes: 0xFE 0x00 a read that fails, 0xFE 0x01 a read giving -99, 0xFE
// and any other byte a plain 0xFE.
#include <cstdint>
#include <cstring>
#include <vector>

#include "checked_callbacks.h"
#include "fuzz_input.h"
#include "link/poll_exchange.h"
#include "link/report_lengths.h"
#include "support/virtual_platform.h"

namespace {

using pbxfuzz::Fail;

constexpr uint8_t kEscape = 0xFE;
constexpr int kMostPolls = 64;
constexpr int32_t kBodyCapacity = 1023;

struct ReceptionHost {
    pbxfuzz::FuzzInput* exchange;
    std::vector<uint8_t> read;     // bytes read in this poll
    std::vector<uint8_t> written;  // bytes written in this poll
    bool stopped = false;
};

ReceptionHost& Self(void* context) { return *static_cast<ReceptionHost*>(context); }

int32_t PBX_CALL ReadByte(void* context, unsigned char* byte) {
    ReceptionHost& self = Self(context);
    if (self.exchange->Empty()) return 1;
    uint8_t next = self.exchange->Byte();
    if (next == kEscape && !self.exchange->Empty()) {
        const uint8_t kind = self.exchange->Byte();
        if (kind == 0) return 1;
        if (kind == 1) {
            self.stopped = true;
            return -99;
        }
    }
    *byte = next;
    self.read.push_back(next);
    return 0;
}

int32_t PBX_CALL WriteBytes(void* context, const unsigned char* bytes, int32_t count) {
    if (count != 1) Fail("WriteBytes with a count of %d", count);
    Self(context).written.push_back(bytes[0]);
    return 0;
}

int32_t PBX_CALL LogMessage(void*, const PbxDateTime* time, const char* text) {
    pbxfuzz::CheckLogLine(time, text);
    return 0;
}

// What a returned message must hold: the body between the first STX after
// the answer and the ETX before the block check, as it was read.
void CheckMessage(const ReceptionHost& self, const pbx::InboundMessage& message) {
    const std::vector<uint8_t>& read = self.read;
    if (read.size() < 4 || read[0] != 't') Fail("a message without an announced report");
    size_t stx = 1;
    while (stx < read.size() && read[stx] != 0x02) ++stx;
    if (stx + 3 > read.size()) Fail("a message without a whole frame");
    if (read[read.size() - 2] != 0x03) Fail("a message whose frame does not end in ETX and BCC");
    const size_t bodyLength = read.size() - 2 - (stx + 1);
    uint8_t bcc = 0x03;
    for (size_t i = stx + 1; i < stx + 1 + bodyLength; ++i) bcc ^= read[i];
    if (bcc != read.back()) Fail("a message accepted with a wrong block check");
    const size_t stored = bodyLength < kBodyCapacity ? bodyLength : kBodyCapacity;
    const uint8_t* body = read.data() + stx + 1;
    const int32_t minimum = pbx::MinimumBodyLength(body[0], body[1]);
    if (minimum < 0 || stored < static_cast<size_t>(minimum)) Fail("a message with a code or length refused");
    if (message.code[0] != static_cast<char>(body[0]) || message.code[1] != static_cast<char>(body[1]))
        Fail("a message with another code");
    if (message.payloadLength != static_cast<int32_t>(stored) - 7)
        Fail("payloadLength %d for %zu stored bytes", message.payloadLength, stored);
    if (std::memcmp(message.payload, body + 7, stored - 7) != 0) Fail("a payload that differs from the body");
    const std::vector<uint8_t> expected{'T', 0x15, 0x06};
    if (self.written != expected) Fail("a message without 'T', NAK, ACK on the link");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pbxfuzz::FuzzInput input(data, size);
    const uint8_t settings = input.Byte();

    pbxtest::VirtualPlatform platform;
    platform.failAllocationAt = (settings >> 1) & 7;

    ReceptionHost self{&input, {}, {}};
    DriverHost host{};
    host.context = &self;
    host.ReadByte = ReadByte;
    host.WriteBytes = WriteBytes;
    host.LogMessage = LogMessage;
    host.traceEnabled = settings & 1;
    pbx::RunState state;
    const pbx::RunContext run{host, platform, state};

    for (int poll = 0; poll < kMostPolls && !input.Empty() && !self.stopped; ++poll) {
        self.read.clear();
        self.written.clear();
        auto result = static_cast<pbx::PollResult>(99);  // not a result: shows that one was set
        pbx::InboundMessage* message = pbx::PollExchange(run, result);
        if (result < -1 || result > 3) Fail("PollExchange result %d", result);
        if (self.stopped != (result == -1)) Fail("result %d after a -99 seen: %d", result, self.stopped);
        if (message != nullptr) {
            if (result != 0) Fail("a message with result %d", result);
            if (platform.LiveBlocks() != 2) Fail("%d blocks held for one message", platform.LiveBlocks());
            CheckMessage(self, *message);
        } else {
            if (platform.LiveBlocks() != 0) Fail("%d blocks held without a message", platform.LiveBlocks());
            if (result == 0 && (self.read.size() != 1 || self.read[0] != 'T')) Fail("result 0 without a report");
        }
        pbx::FreeInboundMessage(platform, message);
        if (platform.LiveBlocks() != 0) Fail("%d blocks left after release", platform.LiveBlocks());
    }
    return 0;
}
