// A recording host that places commands from a queue, over a scripted
// exchange, in virtual time.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "support/fake_host.h"
#include "support/virtual_platform.h"

namespace commandtest {

struct Command {
    std::string code;
    std::string extension;
    std::string classCode;
    PbxDateTime wakeUpTime = pbx::MakeDateTime(2024, 3, 14, 6, 30, 0);
    int32_t attemptCount = 0;
    // Null handles in the record instead of the texts above.
    bool nullCode = false;
    bool nullTexts = false;  // extension and classCode
};

inline Command Make(const std::string& code, const std::string& extension, const std::string& classCode = "") {
    Command command;
    command.code = code;
    command.extension = extension;
    command.classCode = classCode;
    return command;
}

class CommandHost {
public:
    CommandHost() {
        platform.SetClock(2024, 3, 14, 9, 5, 0);
        fake.getNextCommand = [this](CommandRecord& record) { return Place(record); };
    }

    // Whether acknowledged or not, the exchange answers ENQ with ACK and the
    // frame with the given byte (kNoByte for silence).
    void AnswerFrame(int answer) {
        fake.reads.push_back(0x06);
        fake.reads.push_back(answer);
    }
    void Acknowledge() { AnswerFrame(0x06); }

    // The conversation about commands, without the link's bytes and pauses.
    std::vector<std::string> CommandEvents() const { return fake.EventsWith({"next", "retry", "done", "error", "log"}); }

    // Texts of the data frames written, in order (bytes between STX and ETX).
    std::vector<std::string> SentTexts() const {
        std::vector<std::string> texts;
        const std::vector<uint8_t>& w = fake.written;
        for (size_t i = 0; i < w.size(); ++i) {
            if (w[i] != 0x02) continue;
            std::string text;
            size_t j = i + 1;
            while (j < w.size() && w[j] != 0x03) text += static_cast<char>(w[j++]);
            texts.push_back(text);
            i = j + 1;  // past ETX and BCC
        }
        return texts;
    }

    // The clock as seconds from 14 March 2024 09:05:00, where every test starts.
    void SetClock(int secondsFromStart) { platform.SetClock(2024, 3, 14, 9, 5, secondsFromStart); }
    int64_t SecondsFromStart(const PbxDateTime& time) const {
        return std::llround((time.days - startDays) * 86400.0);
    }

    pbxtest::VirtualPlatform platform;
    pbxtest::FakeHost fake{&platform};
    // A deque keeps the texts in place while the record points at them.
    std::deque<Command> commands;
    size_t placed = 0;
    CommandRecord* record = nullptr;  // valid only during Run
    std::vector<int32_t> pendingAtNext;
    std::vector<int32_t> attemptCountAtNext;
    const double startDays = pbx::MakeDateTime(2024, 3, 14, 9, 5, 0).days;

private:
    // Places the same command again while it is pending (after CommandRetry),
    // else the next one of the queue; -1 when there is none.
    int32_t Place(CommandRecord& r) {
        record = &r;
        pendingAtNext.push_back(r.pending);
        attemptCountAtNext.push_back(r.attemptCount);
        if (r.pending != 0) return 0;
        if (placed == commands.size()) return -1;
        const Command& c = commands[placed++];
        r.commandCode = c.nullCode ? nullptr : c.code.c_str();
        r.extension = c.nullTexts ? nullptr : c.extension.c_str();
        r.classCode = c.nullTexts ? nullptr : c.classCode.c_str();
        r.wakeUpTime = c.wakeUpTime;
        r.attemptCount = c.attemptCount;
        r.pending = 1;
        return 0;
    }
};

}  // namespace commandtest
