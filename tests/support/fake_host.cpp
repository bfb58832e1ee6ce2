/*
 * A scripted host for tests: each callback adds an entry to the one list events, then answers from
 * what the test has set up, a queue, a hook or a plain field. Sleeps of a virtual platform go into
 * the same list, so a test can check the order of pauses, reads and writes together. The
 * constructor wires the callbacks into host; the test then fills the queues and calls Run or
 * RunKeepingState. The functions at the end build and print the framed bytes that such a script
 * needs.
 */
#include "support/fake_host.h"

#include <cstdio>

#include "driver/cycle.h"
#include "link/trace.h"
#include "support/host_wiring.h"

namespace pbxtest {
namespace {

// The mask keeps the value to two digits, which with the terminating zero fit the buffer: 0x5
// becomes "05".
std::string HexByte(unsigned value) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%02X", value & 0xFFu);
    return buffer;
}

// A std::string must not be built from a null pointer, so null is recorded as a visible word.
std::string Text(const char* text) { return text ? text : "<null>"; }

}  // namespace

int32_t FakeHost::GetExchangeType(char* buffer, int32_t size) {
    events.push_back("type");
    std::snprintf(buffer, static_cast<size_t>(size), "%s", exchangeType.c_str());
    return 0;
}

int32_t FakeHost::GetNextCommand(CommandRecord* record) {
    events.push_back("next");
    ++getNextCommandCalls;
    return getNextCommand ? getNextCommand(*record) : -1;
}

int32_t FakeHost::CommandRetry(CommandRecord*) {
    events.push_back("retry");
    return 0;
}

int32_t FakeHost::CommandDone(CommandRecord*) {
    events.push_back("done");
    return 0;
}

int32_t FakeHost::CommandError(const char* code, CommandRecord*) {
    events.push_back("error " + Text(code));
    return 0;
}

int32_t FakeHost::ReadByte(unsigned char* byte) {
    // Numbers the calls from 0, failed ones included, for onRead.
    const int index = readCalls++;
    int next = kNoByte;
    if (!reads.empty()) {
        next = reads.front();
        reads.pop_front();
    }
    int32_t result = 0;
    // The stop marker is tested ahead of the general test for negative values, so it gets its own
    // answer, -99, and not the 1 of a plain failure. In both cases byte is left as it was.
    if (next == kReadStop) {
        events.push_back("read stop");
        result = -99;
    } else if (next < 0) {
        events.push_back("read fail");
        result = 1;
    } else {
        *byte = static_cast<unsigned char>(next);
        events.push_back("read " + HexByte(static_cast<unsigned>(next)));
    }
    // Runs when the entry is written and the queue has moved on, so the hook can queue bytes for
    // the next read but no longer change this one's result.
    if (onRead) onRead(index);
    return result;
}

int32_t FakeHost::WriteBytes(const unsigned char* bytes, int32_t count) {
    std::string event = "write";
    for (int32_t i = 0; i < count; ++i) event += " " + HexByte(bytes[i]);
    int32_t result = 0;
    // One result is used up per call; with the queue empty, writes succeed.
    if (!writeResults.empty()) {
        result = writeResults.front();
        writeResults.pop_front();
    }
    if (result != 0) event += result == -99 ? " stop" : " fail";
    events.push_back(event);
    // Refused bytes show up in events alone: 02 41 with result 1 gives "write 02 41 fail" and adds
    // nothing to written.
    if (result == 0) written.insert(written.end(), bytes, bytes + count);
    return result;
}

int32_t FakeHost::ShouldStop() {
    ++shouldStopCalls;
    int32_t answer;
    // The hook takes precedence and leaves stopAfterChecks untouched. Without it a negative count
    // means go on, and a count of 2 answers 0, 0, then 1 from there on, since it stays at 0.
    if (shouldStop) {
        answer = shouldStop();
    } else if (stopAfterChecks < 0) {
        answer = 0;
    } else {
        answer = stopAfterChecks == 0 ? 1 : 0;
        if (stopAfterChecks > 0) --stopAfterChecks;
    }
    // Overrides the script, so that a run which never comes to its end is stopped once the list
    // has grown past the cap.
    if (events.size() > FakeHost::kEventCap) answer = 1;
    events.push_back("stop? " + std::to_string(answer));
    return answer;
}

int32_t FakeHost::ReportCall(int32_t kind, const PbxDateTime* receiveTime, const PbxDateTime* callStart,
                             const PbxSpan* callDuration, const char* callingExtension, int32_t pulses, int32_t zero1,
                             int32_t zero2, const char* dialledNumber) {
    events.push_back("call");
    // Stores copies of the values and texts, so a test can look at them after the run; the hook
    // gets the stored copy and decides the answer, 0 without one.
    calls.push_back(ReportedCall{kind, *receiveTime, *callStart, *callDuration, Text(callingExtension), pulses,
                                 zero1, zero2, Text(dialledNumber)});
    return reportCallResult ? reportCallResult(calls.back()) : 0;
}

int32_t FakeHost::ReportWakeUp(const char* code, const PbxDateTime* wakeUpDate, const PbxDateTime* receiveTime,
                               const char* wakeUpExtension, const PbxDateTime* wakeUpDateTime,
                               const char* wakeUpStatus) {
    events.push_back("wakeup");
    wakeUps.push_back(ReportedWakeUp{Text(code), *wakeUpDate, *receiveTime, Text(wakeUpExtension),
                                     *wakeUpDateTime, Text(wakeUpStatus)});
    return reportWakeUpResult ? reportWakeUpResult(wakeUps.back()) : 0;
}

int32_t FakeHost::LogMessage(const PbxDateTime* time, const char* text) {
    events.push_back("log " + Text(text));
    logs.push_back(LoggedLine{*time, Text(text)});
    return 0;
}

int32_t FakeHost::SetLinkState(int32_t linkState) {
    events.push_back("state " + std::to_string(linkState));
    return 0;
}

// Without a platform the current one is used and no sleeps are recorded. The hook captures this,
// so the platform must outlive the host, whose destructor takes the hook off again.
FakeHost::FakeHost(VirtualPlatform* platform) : platform_(platform) {
    WireHost(host, *this);
    host.retryInterval = 30;
    host.traceEnabled = 0;
    if (platform_) platform_->onSleep = [this](int32_t ms) { events.push_back("sleep " + std::to_string(ms)); };
}

FakeHost::~FakeHost() {
    // Comes first, while the platform hook is still in place; Context() refers to host and state,
    // which are members and still alive here.
    pbx::EndTrace(Context());
    if (platform_) platform_->onSleep = nullptr;
}

// The :: picks the library's entry point; a plain Run would be this member calling itself.
int32_t FakeHost::Run() { return ::Run(&host); }

// Enters below the public entry point with this object's own state, so a test can prepare it
// beforehand or call again with what the last cycle left.
int32_t FakeHost::RunKeepingState() { return pbx::RunCycle(host, platform_ ? *platform_ : pbx::CurrentPlatform(), state); }

pbx::RunContext FakeHost::Context() {
    return pbx::RunContext{host, platform_ ? *platform_ : pbx::CurrentPlatform(), state};
}

void FakeHost::QueueReport(const std::string& body) {
    reads.push_back('t');
    QueueBytes(Frame(body));
}

void FakeHost::QueueBytes(const std::vector<uint8_t>& bytes) { reads.insert(reads.end(), bytes.begin(), bytes.end()); }

// Keeps the order of events and takes an event once even when several prefixes fit, because of the
// break. An event shorter than a prefix does not match it.
std::vector<std::string> FakeHost::EventsWith(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> result;
    for (const std::string& event : events)
        for (const std::string& prefix : prefixes)
            if (event.compare(0, prefix.size(), prefix) == 0) {
                result.push_back(event);
                break;
            }
    return result;
}

std::vector<std::string> FakeHost::LogTexts() const {
    std::vector<std::string> result;
    for (const LoggedLine& line : logs) result.push_back(line.text);
    return result;
}

// XOR over the body and the closing 0x03, without the opening 0x02. For "43": 0x34 ^ 0x33 = 0x07,
// and 0x07 ^ 0x03 = 0x04.
uint8_t BlockCheck(const std::string& body) {
    uint8_t bcc = 0;
    for (unsigned char c : body) bcc ^= c;
    return static_cast<uint8_t>(bcc ^ 0x03);
}

// Adds three bytes to the body: "43" becomes 02 34 33 03 04. The body is not escaped, so a 0x03 in
// it goes in as it is.
std::vector<uint8_t> Frame(const std::string& body) {
    std::vector<uint8_t> bytes;
    bytes.reserve(body.size() + 3);
    bytes.push_back(0x02);
    for (unsigned char c : body) bytes.push_back(c);
    bytes.push_back(0x03);
    bytes.push_back(BlockCheck(body));
    return bytes;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string result;
    for (uint8_t b : bytes) {
        // Puts the space before each byte but the first, so there is none at the end and an empty
        // input gives an empty text.
        if (!result.empty()) result += ' ';
        result += HexByte(b);
    }
    return result;
}

}  // namespace pbxtest
