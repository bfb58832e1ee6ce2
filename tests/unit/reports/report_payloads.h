// Payloads of exchange reports as the exchange lays them out, and a message
// over them for calling a decoder directly.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "link/inbound_message.h"
#include "pbxlink/pbxlink.h"

namespace reportstest {

// Date-times compared as values; an invalid one only by its status.
inline void ExpectSameTime(const PbxDateTime& actual, const PbxDateTime& expected) {
    EXPECT_EQ(actual.status, expected.status);
    if (expected.status == 0) {
        // Copies: the packed fields may sit off their natural alignment.
        const double actualDays = actual.days;
        const double expectedDays = expected.days;
        EXPECT_EQ(actualDays, expectedDays);
    }
}

// Writes text into payload at offset.
inline void Put(std::string& payload, size_t offset, const std::string& text) {
    payload.replace(offset, text.size(), text);
}

// A call record of 59 bytes: the worked example unless changed.
struct CallFields {
    std::string date = "240315";  // yymmdd
    std::string time = "1405";    // hhmm
    std::string extension = "101 ";
    std::string duration = "00230";  // h mm ss
    std::string pulses = "0003";
    std::string number = "021" + std::string(21, ' ');  // 24 bytes, 33 to 56
    char callType = 'a';                                // offset 58

    std::string Payload() const {
        std::string p(59, ' ');
        Put(p, 0, date);
        Put(p, 7, time);
        Put(p, 12, extension);
        Put(p, 17, duration);
        Put(p, 23, pulses);
        Put(p, 33, number);
        p[58] = callType;
        return p;
    }
};

// A wake-up status report of 86 bytes: the worked example unless changed.
struct WakeUpFields {
    std::string date = "241231";
    std::string extension = "1205";
    std::string time = "0630";
    char status = 'N';

    std::string Payload() const {
        std::string p(86, ' ');
        Put(p, 0, date);
        Put(p, 12, extension);
        Put(p, 80, time);
        p[85] = status;
        return p;
    }
};

// A message over payload, which must outlive it.
inline pbx::InboundMessage Message(const char* code, std::string& payload) {
    pbx::InboundMessage message;
    message.code[0] = code[0];
    message.code[1] = code[1];
    message.payloadLength = static_cast<int32_t>(payload.size());
    message.payload = reinterpret_cast<uint8_t*>(&payload[0]);
    return message;
}

// The frame body of a report: code, five unused bytes, payload.
inline std::string Body(const char* code, const std::string& payload) { return std::string(code) + "01234" + payload; }

}  // namespace reportstest
