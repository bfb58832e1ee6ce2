#include "support/fake_host.h"

#include <cstdio>

namespace pbxtest {
namespace {

FakeHost& Self(void* context) { return *static_cast<FakeHost*>(context); }

std::string HexByte(unsigned value) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%02X", value & 0xFFu);
    return buffer;
}

std::string Text(const char* text) { return text ? text : "<null>"; }

int32_t PBX_CALL GetExchangeType(void* context, char* buffer, int32_t size) {
    FakeHost& self = Self(context);
    self.events.push_back("type");
    std::snprintf(buffer, static_cast<size_t>(size), "%s", self.exchangeType.c_str());
    return 0;
}

int32_t PBX_CALL GetNextCommand(void* context, CommandRecord* record) {
    FakeHost& self = Self(context);
    self.events.push_back("next");
    ++self.getNextCommandCalls;
    return self.getNextCommand ? self.getNextCommand(*record) : -1;
}

int32_t PBX_CALL CommandRetry(void* context, CommandRecord*) {
    Self(context).events.push_back("retry");
    return 0;
}

int32_t PBX_CALL CommandDone(void* context, CommandRecord*) {
    Self(context).events.push_back("done");
    return 0;
}

int32_t PBX_CALL CommandError(void* context, const char* code, CommandRecord*) {
    Self(context).events.push_back("error " + Text(code));
    return 0;
}

int32_t PBX_CALL ReadByte(void* context, unsigned char* byte) {
    FakeHost& self = Self(context);
    const int index = self.readCalls++;
    int next = kNoByte;
    if (!self.reads.empty()) {
        next = self.reads.front();
        self.reads.pop_front();
    }
    int32_t result = 0;
    if (next == kReadStop) {
        self.events.push_back("read stop");
        result = -99;
    } else if (next < 0) {
        self.events.push_back("read fail");
        result = 1;
    } else {
        *byte = static_cast<unsigned char>(next);
        self.events.push_back("read " + HexByte(static_cast<unsigned>(next)));
    }
    if (self.onRead) self.onRead(index);
    return result;
}

int32_t PBX_CALL WriteBytes(void* context, const unsigned char* bytes, int32_t count) {
    FakeHost& self = Self(context);
    std::string event = "write";
    for (int32_t i = 0; i < count; ++i) event += " " + HexByte(bytes[i]);
    int32_t result = 0;
    if (!self.writeResults.empty()) {
        result = self.writeResults.front();
        self.writeResults.pop_front();
    }
    if (result != 0) event += result == -99 ? " stop" : " fail";
    self.events.push_back(event);
    if (result == 0) self.written.insert(self.written.end(), bytes, bytes + count);
    return result;
}

int32_t PBX_CALL ShouldStop(void* context) {
    FakeHost& self = Self(context);
    ++self.shouldStopCalls;
    int32_t answer;
    if (self.shouldStop) {
        answer = self.shouldStop();
    } else if (self.stopAfterChecks < 0) {
        answer = 0;
    } else {
        answer = self.stopAfterChecks == 0 ? 1 : 0;
        if (self.stopAfterChecks > 0) --self.stopAfterChecks;
    }
    if (self.events.size() > FakeHost::kEventCap) answer = 1;
    self.events.push_back("stop? " + std::to_string(answer));
    return answer;
}

int32_t PBX_CALL ReportCall(void* context, int32_t kind, const PbxDateTime* receiveTime, const PbxDateTime* callStart,
                            const PbxSpan* callDuration, const char* callingExtension, int32_t pulses, int32_t zero1,
                            int32_t zero2, const char* dialledNumber) {
    FakeHost& self = Self(context);
    self.events.push_back("call");
    self.calls.push_back(ReportedCall{kind, *receiveTime, *callStart, *callDuration, Text(callingExtension), pulses,
                                      zero1, zero2, Text(dialledNumber)});
    return self.reportCallResult ? self.reportCallResult(self.calls.back()) : 0;
}

int32_t PBX_CALL ReportWakeUp(void* context, const char* code, const PbxDateTime* wakeUpDate,
                              const PbxDateTime* receiveTime, const char* wakeUpExtension,
                              const PbxDateTime* wakeUpDateTime, const char* wakeUpStatus) {
    FakeHost& self = Self(context);
    self.events.push_back("wakeup");
    self.wakeUps.push_back(ReportedWakeUp{Text(code), *wakeUpDate, *receiveTime, Text(wakeUpExtension),
                                          *wakeUpDateTime, Text(wakeUpStatus)});
    return self.reportWakeUpResult ? self.reportWakeUpResult(self.wakeUps.back()) : 0;
}

int32_t PBX_CALL LogMessage(void* context, const PbxDateTime* time, const char* text) {
    FakeHost& self = Self(context);
    self.events.push_back("log " + Text(text));
    self.logs.push_back(LoggedLine{*time, Text(text)});
    return 0;
}

int32_t PBX_CALL SetLinkState(void* context, int32_t state) {
    Self(context).events.push_back("state " + std::to_string(state));
    return 0;
}

}  // namespace

FakeHost::FakeHost(VirtualPlatform* platform) : platform_(platform) {
    host.context = this;
    host.GetExchangeType = GetExchangeType;
    host.GetNextCommand = pbxtest::GetNextCommand;
    host.CommandRetry = CommandRetry;
    host.CommandDone = CommandDone;
    host.CommandError = CommandError;
    host.ReadByte = ReadByte;
    host.WriteBytes = WriteBytes;
    host.ShouldStop = ShouldStop;
    host.ReportCall = ReportCall;
    host.ReportWakeUp = ReportWakeUp;
    host.LogMessage = LogMessage;
    host.SetLinkState = SetLinkState;
    host.retryInterval = 30;
    host.traceEnabled = 0;
    if (platform_) platform_->onSleep = [this](int32_t ms) { events.push_back("sleep " + std::to_string(ms)); };
}

FakeHost::~FakeHost() {
    if (platform_) platform_->onSleep = nullptr;
}

int32_t FakeHost::Run() { return ::Run(&host); }

pbx::RunContext FakeHost::Context() {
    return pbx::RunContext{host, platform_ ? *platform_ : pbx::CurrentPlatform(), pbx::State()};
}

void FakeHost::QueueReport(const std::string& body) {
    reads.push_back('t');
    QueueBytes(Frame(body));
}

void FakeHost::QueueBytes(const std::vector<uint8_t>& bytes) { reads.insert(reads.end(), bytes.begin(), bytes.end()); }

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

uint8_t BlockCheck(const std::string& body) {
    uint8_t bcc = 0;
    for (unsigned char c : body) bcc ^= c;
    return static_cast<uint8_t>(bcc ^ 0x03);
}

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
        if (!result.empty()) result += ' ';
        result += HexByte(b);
    }
    return result;
}

}  // namespace pbxtest
