// Trace texts as the driver writes them, and what reading them gives.
#pragma once

#include <string>
#include <vector>

#include "protocol/conversation.h"
#include "protocol/control_bytes.h"
#include "protocol/trace_reader.h"

namespace prototest {

// One line: CR LF, "HH:MM:SS TX: " or "RX: ", the bytes escaped.
inline std::string Line(const std::string& time, bool rx, const std::string& bytes) {
    return "\r\n" + time + (rx ? " RX: " : " TX: ") + pbxproto::ReadableBytes(bytes);
}
inline std::string Tx(const std::string& time, const std::string& bytes) { return Line(time, false, bytes); }
inline std::string Rx(const std::string& time, const std::string& bytes) { return Line(time, true, bytes); }

inline std::string Framed(const std::string& body) {
    return "\x02" + body + "\x03" + static_cast<char>(pbxproto::BlockCheck(body + "\x03"));
}

struct Collected : pbxproto::TraceSink {
    std::vector<pbxproto::TracedByte> bytes;
    std::vector<std::pair<int, std::string>> problems;
    void OnByte(const pbxproto::TracedByte& b) override { bytes.push_back(b); }
    void OnProblem(int line, const std::string& what) override { problems.emplace_back(line, what); }
    std::string Text() const {
        std::string s;
        for (const auto& b : bytes) s += static_cast<char>(b.byte);
        return s;
    }
};

// The events of one trace text read alone.
inline std::vector<pbxproto::ConversationEvent> Events(const std::string& text, int64_t gapSeconds = 10) {
    std::vector<pbxproto::ConversationEvent> events;
    pbxproto::Conversation conversation([&](const pbxproto::ConversationEvent& e) { events.push_back(e); },
                                        gapSeconds);
    pbxproto::ReadTrace(text.data(), text.size(), 0, pbxproto::TraceContinuation(), conversation);
    conversation.Finish();
    return events;
}

}  // namespace prototest
