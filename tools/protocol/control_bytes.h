// The bytes of the link protocol, shared by the simulated exchange and the
// trace reader: control bytes, the block check, and bytes written for people.
#pragma once

#include <cstdint>
#include <string>

namespace pbxproto {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kPoll = 'T';            // from the driver; from the exchange: nothing to report
constexpr uint8_t kReportFollows = 't';

// The exclusive-or of the bytes, from 0: a frame's block check over its text and ETX.
uint8_t BlockCheck(const std::string& bytes);

// Printable bytes as themselves, every other byte as <HH>, as in a trace.
std::string ReadableBytes(const std::string& bytes);

// STX, ETX, ENQ, ACK, NAK by name, any other byte as ReadableBytes does.
std::string ByteName(uint8_t byte);

}  // namespace pbxproto
