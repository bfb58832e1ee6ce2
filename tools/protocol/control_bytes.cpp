/*
 * Folds bytes into a one-byte check and turns bytes into text for people; ByteName falls back on
 * ReadableBytes for a byte it has no name for.
 */
#include "protocol/control_bytes.h"

namespace pbxproto {

uint8_t BlockCheck(const std::string& bytes) {
    uint8_t bcc = 0;
    // The order of the bytes does not matter, and an empty string gives 0.
    for (unsigned char c : bytes) bcc ^= c;
    return bcc;
}

std::string ReadableBytes(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c <= 0x7E) {
            result += static_cast<char>(c);
        } else {
            result += '<';
            // High half first: 0x1B becomes <1B>.
            result += kHex[c >> 4];
            result += kHex[c & 15];
            result += '>';
        }
    }
    return result;
}

std::string ByteName(uint8_t byte) {
    switch (byte) {
        case kStx: return "STX";
        case kEtx: return "ETX";
        case kEnq: return "ENQ";
        case kAck: return "ACK";
        case kNak: return "NAK";
        default: break;
    }
    return ReadableBytes(std::string(1, static_cast<char>(byte)));
}

}  // namespace pbxproto
