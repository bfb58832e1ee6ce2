// Drives the model byte by byte as a test driver would.
#pragma once

#include <string>
#include <vector>

#include "exchange_model.h"

namespace simtest {

// The driver writes bytes at nowMs; returns what the model has for it then.
inline std::string AnswerTo(pbxsim::ExchangeSide& model, const std::string& bytes, int64_t nowMs = 0) {
    for (unsigned char c : bytes) model.OnDriverByte(c, nowMs);
    std::string answer;
    uint8_t b;
    while (model.NextByteForDriver(b, nowMs)) answer += static_cast<char>(b);
    return answer;
}

inline std::string Framed(const std::string& body) {
    std::string frame = "\x02" + body + "\x03";
    unsigned char bcc = 0;
    for (size_t i = 1; i < frame.size(); ++i) bcc ^= static_cast<unsigned char>(frame[i]);
    return frame + static_cast<char>(bcc);
}

inline pbxclock::WallTime At(int year, int month, int day, int hour, int minute) {
    pbxclock::WallTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    return t;
}

const std::string kNak = "\x15";
const std::string kAck = "\x06";
const std::string kEnq = "\x05";

}  // namespace simtest
