// A whole run in virtual time against an arbitrary exchange and arbitrary
// host answers, bounded in callbacks. Input:
//   byte     exchange-type name: 0 HOTELCIL, 1 cil2, 2 CIL3, 3 CIL4, 4 empty,
//            5 nothing written, 6 255 bytes without a terminator, 7 a text of
//            the input (a length byte, then its bytes)
//   int32    retryInterval
//   byte     bit 0 trace on; bits 1-2 the starting clock; bits 3-5 which
//            allocation fails (0: none); bits 6-7 the trace file: 1 cannot
//            be written, 2 no program path, 3 a program path without a
//            directory
//   uint16   n, then n bytes the exchange sends (0xFE 0x00: a read that
//            fails, 0xFE 0x01: -99, 0xFE and another byte: a plain 0xFE)
//   the rest: the host's answers, taken by each callback in turn (see the
//            callbacks below); once they are spent, ShouldStop says stop.
// Checks: Run returns 0, nothing is left on the heap, no callback comes
// after a stop beyond those a stop allows (support/stop_rules.h), and every
// value handed to a callback is well formed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "checked_callbacks.h"
#include "common/date_time.h"
#include "fuzz_input.h"
#include "support/host_wiring.h"
#include "support/stop_rules.h"
#include "support/virtual_platform.h"

namespace {

using pbxfuzz::Fail;
using pbxtest::Call;

// Escape in the exchange's bytes. It takes the byte after it along: FE 00 is a failed read, FE 01
// a stop, and FE 41 delivers FE alone, the 41 being dropped. As the last byte it has no partner
// and is delivered as it is.
constexpr uint8_t kEscape = 0xFE;
constexpr int kCallbackCap = 20000;  // then the host insists on stopping
constexpr int kGrace = 2000;         // callbacks a stopping run may still make
// Eight entries, one for each write answer from 0xF0 to 0xF7. Neither 0 nor -99 may stand here,
// since those mean done and stop; -98, -100 and 99 are near misses that a loose comparison with
// -99 would take for a stop.
constexpr int32_t kFailures[] = {1, 2, -1, -98, -100, 99, std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<int32_t>::max()};

// A text the host keeps valid until it changes the field.
struct HostText {
    // Holds the terminator as well. Refilling the vector can move its storage, so a handle given
    // out earlier must be replaced in the record after each change.
    std::vector<char> bytes;
    bool null = false;
    PbxText Handle() const { return null ? nullptr : bytes.data(); }
};

struct RunHost {
    // Two separate streams: the number of bytes the driver reads from the exchange does not shift
    // which answer a callback gets. The callbacks do share the answers, so each answer depends on
    // the order of the calls before it.
    pbxfuzz::FuzzInput exchange{nullptr, 0};
    pbxfuzz::FuzzInput answers{nullptr, 0};
    pbxtest::VirtualPlatform* platform = nullptr;
    pbxtest::StopRules rules;
    std::vector<char> exchangeType;
    bool writeNoName = false;
    // The variant expected from the exchange-type name: 1 to 3 for the three known names, 4 for
    // the rest. Reported calls are checked against it.
    int variant = 4;
    int callbacks = 0;
    // Address of the record seen first; later callbacks must bring the same one.
    const CommandRecord* record = nullptr;
    HostText commandCode, extension, classCode;

    // The callbacks, wired to the record (each described below).
    int32_t GetExchangeType(char* buffer, int32_t size);
    int32_t GetNextCommand(CommandRecord* record);
    int32_t CommandRetry(CommandRecord* record);
    int32_t CommandDone(CommandRecord* record);
    int32_t CommandError(const char* code, CommandRecord* record);
    int32_t ReadByte(unsigned char* byte);
    int32_t WriteBytes(const unsigned char* bytes, int32_t count);
    int32_t ShouldStop();
    int32_t ReportCall(int32_t kind, const PbxDateTime* receiveTime, const PbxDateTime* callStart,
                       const PbxSpan* callDuration, const char* callingExtension, int32_t pulses, int32_t zero1,
                       int32_t zero2, const char* dialledNumber);
    int32_t ReportWakeUp(const char* code, const PbxDateTime* wakeUpDate, const PbxDateTime* receiveTime,
                         const char* wakeUpExtension, const PbxDateTime* wakeUpDateTime, const char* wakeUpStatus);
    int32_t LogMessage(const PbxDateTime* time, const char* text);
    int32_t SetLinkState(int32_t state);
};

// Counts every callback, also where the caller ignores the result. Callback 20001 is the first to
// get true, from which point reads, writes, ShouldStop and GetNextCommand all ask for an end;
// callback 22001 aborts, so a run that ignores the request shows up as a failure and not as a
// hang.
bool Capped(RunHost& self) {
    if (++self.callbacks > kCallbackCap + kGrace) Fail("the run does not end after the host asked to stop");
    return self.callbacks > kCallbackCap;
}

// PBXLINK_FUZZ_VERBOSE=1 prints every callback, to read what an input does.
bool Verbose() {
    static const bool verbose = std::getenv("PBXLINK_FUZZ_VERBOSE") != nullptr;
    return verbose;
}

// Every callback ends here, so the stop rules see the calls in order with the result that counts.
// The call is printed before the rules are judged, which puts the offending call last in the
// verbose output.
void Note(RunHost& self, Call call, int32_t result, int byte = -1, const char* text = nullptr) {
    self.rules.Note(call, result, byte, text);
    if (Verbose()) {
        std::fprintf(stderr, "%5d %s -> %d", self.callbacks, pbxtest::CallName(call), result);
        if (byte >= 0) std::fprintf(stderr, " byte %02X", byte);
        if (text != nullptr) std::fprintf(stderr, " \"%s\"", text);
        std::fputc('\n', stderr);
    }
    if (self.rules.Broken()) Fail("%s", self.rules.Violation().c_str());
}

// The contract promises one record for the whole run, so the first address is kept and compared,
// whichever callback brings it.
void SameRecord(RunHost& self, const CommandRecord* record) {
    if (record == nullptr) Fail("a null command record");
    if (self.record == nullptr) self.record = record;
    if (self.record != record) Fail("a second command record in one run");
}

int32_t RunHost::GetExchangeType(char* buffer, int32_t size) {
    RunHost& self = *this;
    Capped(self);
    if (size != 255) Fail("GetExchangeType with size %d", size);
    // The copy stays within the 255 bytes checked above because ChooseExchangeType never builds a
    // longer name. When no name is written, the driver finds the buffer as it cleared it.
    if (!self.writeNoName) std::memcpy(buffer, self.exchangeType.data(), self.exchangeType.size());
    Note(self, Call::kExchangeType, 0);
    return 1;
}

// Builds one text from the answers. Length byte 0xFE gives a null handle, 0xFF 1022 characters,
// 0xF0 to 0xFD 100 to 1400 in steps of 100, and the others their low four bits: 0x23 takes three
// characters.
void PlaceText(RunHost& self, HostText& text) {
    const uint8_t length = self.answers.Byte();
    text.null = length == 0xFE;
    text.bytes.clear();
    if (length == 0xFF || (length >= 0xF0 && length < 0xFE)) {
        // Long texts: beyond what any frame carries.
        const size_t count = length == 0xFF ? 1022 : static_cast<size_t>(length - 0xEF) * 100;
        const uint8_t fill = self.answers.Byte('7');
        // A zero fill would end the long text at its first character, so it becomes '7'.
        text.bytes.assign(count, static_cast<char>(fill == 0 ? '7' : fill));
    } else if (!text.null) {
        for (uint8_t c : self.answers.Bytes(length % 16)) text.bytes.push_back(static_cast<char>(c));
    }
    text.bytes.push_back('\0');  // exactly sized: a read past the end shows
    text.bytes.shrink_to_fit();
}

// Mixes plain times of day with values that break date arithmetic: arbitrary bits, not-a-number,
// both infinities, a huge number, a day far before the epoch, and a good time whose status says
// invalid.
PbxDateTime WakeUpTime(RunHost& self) {
    const uint8_t kind = self.answers.Byte();
    switch (kind % 8) {
        case 0: return pbx::MakeDateTime(2024, 3, 15, self.answers.Byte() % 24, self.answers.Byte() % 60, 0);
        case 1: {
            const double days = self.answers.Double();
            return PbxDateTime{days, self.answers.Int32()};
        }
        case 2: return PbxDateTime{std::numeric_limits<double>::quiet_NaN(), 0};
        case 3: return PbxDateTime{std::numeric_limits<double>::infinity(), 0};
        case 4: return PbxDateTime{-std::numeric_limits<double>::infinity(), 0};
        case 5: return PbxDateTime{1e300, 0};
        case 6: return PbxDateTime{-700000.25, 0};
        default: {
            PbxDateTime value = pbx::MakeDateTime(2024, 3, 15, 6, 30, 0);
            value.status = 1;
            return value;
        }
    }
}

// The low three bits of the answer choose the outcome: 0 to 2 fill the record, 3 leaves it alone,
// 4 ends the run and 5 to 7 say there is nothing now. The order in which answers are taken is the
// input format; changing it gives saved inputs another meaning.
int32_t RunHost::GetNextCommand(CommandRecord* record) {
    RunHost& self = *this;
    const bool capped = Capped(self);
    SameRecord(self, record);
    const uint8_t answer = self.answers.Byte(0x07);
    const uint8_t clock = self.answers.Byte();
    // Bytes from 0x80 up are read as signed, so the clock only goes back here: 0xFF advances by
    // -60000, 0x80 by -7680000. Lower bytes leave it alone.
    if (clock >= 0x80) self.platform->Advance(static_cast<int64_t>(static_cast<int8_t>(clock)) * 60000);
    int32_t result;
    switch (answer % 8) {
        case 0:
        case 1:
        case 2: {
            const uint8_t pending = self.answers.Byte(1);
            // Both -1 and 1 are used for a pending command, as the driver may only rely on
            // nonzero.
            record->pending = pending == 0 ? 0 : (pending == 1 ? -1 : 1);
            static const char* const kCodes[] = {"63", "64", "65", "6", "64 ", ""};
            const uint8_t code = self.answers.Byte();
            if (code % 8 < 6) {
                const char* chosen = kCodes[code % 8];
                self.commandCode.null = false;
                // The extra 1 copies the terminator too.
                self.commandCode.bytes.assign(chosen, chosen + std::strlen(chosen) + 1);
            } else if (code % 8 == 6) {
                PlaceText(self, self.commandCode);
            } else {
                self.commandCode.null = true;
            }
            PlaceText(self, self.extension);
            PlaceText(self, self.classCode);
            // Handles are taken only now, when the three texts have their final storage.
            record->commandCode = self.commandCode.Handle();
            record->extension = self.extension.Handle();
            record->classCode = self.classCode.Handle();
            record->wakeUpTime = WakeUpTime(self);
            const uint8_t attempts = self.answers.Byte();
            // One signed byte covers -128 to 127 except -1, whose byte 0xFF instead calls for a
            // full 32-bit count, so that counts near the limits of the type occur as well.
            record->attemptCount = attempts == 0xFF ? self.answers.Int32() : static_cast<int8_t>(attempts);
            // Otherwise the time of the last attempt stays as it was, including what the driver
            // wrote there.
            if (self.answers.Byte() == 0xFF) {
                const double days = self.answers.Double();
                record->lastAttemptTime = PbxDateTime{days, 0};
            }
            result = 0;
            break;
        }
        case 3: result = 0; break;  // the record as it stands, placed again
        // The answer here is 4, 12, 20 and so on, never 0, so the result is positive and ends the
        // run.
        case 4: result = answer; break;
        default: result = -static_cast<int32_t>(answer); break;
    }
    // Placed after the switch so that it overrides whatever the answer chose, even a record just
    // filled.
    if (capped) result = 1;
    Note(self, Call::kNextCommand, result);
    return result;
}

int32_t RunHost::CommandRetry(CommandRecord* record) {
    RunHost& self = *this;
    Capped(self);
    SameRecord(self, record);
    Note(self, Call::kRetry, 0);
    // The driver is to ignore this result, so it is nonzero on purpose of the contract, while the
    // rules are told 0.
    return -1;
}

int32_t RunHost::CommandDone(CommandRecord* record) {
    RunHost& self = *this;
    Capped(self);
    SameRecord(self, record);
    Note(self, Call::kDone, 0);
    return -1;
}

int32_t RunHost::CommandError(const char* code, CommandRecord* record) {
    RunHost& self = *this;
    Capped(self);
    SameRecord(self, record);
    pbxfuzz::CheckText(code, 4, "error code");
    if (std::strcmp(code, "0001") != 0 && std::strcmp(code, "0003") != 0) Fail("error code \"%s\"", code);
    Note(self, Call::kError, 0);
    return -1;
}

int32_t RunHost::ReadByte(unsigned char* byte) {
    RunHost& self = *this;
    int32_t result = 0;
    int value = -1;
    if (Capped(self)) {
        // Past the cap nothing more is taken from the exchange.
        result = -99;
    } else if (self.exchange.Empty()) {
        // A spent exchange looks like a silent line: each read fails, and the run goes on until
        // the host's answers stop it.
        result = 1;
    } else {
        uint8_t next = self.exchange.Byte();
        if (next == kEscape && !self.exchange.Empty()) {
            const uint8_t kind = self.exchange.Byte();
            if (kind == 0) result = 1;
            if (kind == 1) result = -99;
        }
        // The output byte is written only on success; on failure value stays -1, which Note takes
        // as no byte.
        if (result == 0) {
            *byte = next;
            value = next;
        }
    }
    Note(self, Call::kRead, result, value);
    return result;
}

int32_t RunHost::WriteBytes(const unsigned char* bytes, int32_t count) {
    RunHost& self = *this;
    const bool capped = Capped(self);
    if (count != 1) Fail("WriteBytes with a count of %d", count);
    const uint8_t answer = self.answers.Byte();
    int32_t result = 0;
    // 0xF8 to 0xFF ask for a stop, 0xF0 to 0xF7 index kFailures (0xF3 gives -98), and lower
    // answers let the write succeed.
    if (answer >= 0xF8) result = -99;
    else if (answer >= 0xF0) result = kFailures[answer - 0xF0];
    if (capped) result = -99;
    Note(self, Call::kWrite, result, bytes[0]);
    return result;
}

int32_t RunHost::ShouldStop() {
    RunHost& self = *this;
    const bool capped = Capped(self);
    // The fallback 0xFF lies in the stopping range, which is what ends a run whose answers are
    // spent.
    const uint8_t answer = self.answers.Byte(0xFF);
    int32_t result = answer >= 0xF0 ? answer : 0;
    if (capped) result = 1;
    Note(self, Call::kShouldStop, result);
    return result;
}

int32_t RunHost::ReportCall(int32_t kind, const PbxDateTime* receiveTime, const PbxDateTime* callStart,
                            const PbxSpan* callDuration, const char* callingExtension, int32_t, int32_t zero1,
                            int32_t zero2, const char* dialledNumber) {
    RunHost& self = *this;
    Capped(self);
    pbxfuzz::CheckReportedCall(kind, receiveTime, callStart, callDuration, callingExtension, zero1, zero2,
                               dialledNumber, self.variant);
    const uint8_t answer = self.answers.Byte();
    // Refusals are positive here, 192 to 255, and negative in ReportWakeUp, so both signs of
    // nonzero are tried.
    const int32_t result = answer >= 0xC0 ? answer : 0;
    Note(self, Call::kReportCall, result);
    return result;
}

int32_t RunHost::ReportWakeUp(const char* code, const PbxDateTime* wakeUpDate,
                              const PbxDateTime* receiveTime, const char* wakeUpExtension,
                              const PbxDateTime* wakeUpDateTime, const char* wakeUpStatus) {
    RunHost& self = *this;
    Capped(self);
    pbxfuzz::CheckReportedWakeUp(code, wakeUpDate, receiveTime, wakeUpExtension, wakeUpDateTime, wakeUpStatus);
    const uint8_t answer = self.answers.Byte();
    const int32_t result = answer >= 0xC0 ? -static_cast<int32_t>(answer) : 0;
    Note(self, Call::kReportWakeUp, result);
    return result;
}

int32_t RunHost::LogMessage(const PbxDateTime* time, const char* text) {
    RunHost& self = *this;
    Capped(self);
    pbxfuzz::CheckLogLine(time, text);
    Note(self, Call::kLog, 0, -1, text);
    return -1;
}

int32_t RunHost::SetLinkState(int32_t state) {
    RunHost& self = *this;
    Capped(self);
    if (state != 0 && state != 1) Fail("SetLinkState %d", state);
    Note(self, Call::kLinkState, 0);
    return -1;
}

// Compares before testing for the end, so a shorter text differs at its terminator and neither
// pointer runs past one. Both texts must be terminated.
bool SameIgnoringAsciiCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

void ChooseExchangeType(RunHost& self, pbxfuzz::FuzzInput& input) {
    const uint8_t choice = input.Byte() % 8;
    static const char* const kNames[] = {"HOTELCIL", "cil2", "CIL3", "CIL4", ""};
    if (choice < 5) {
        self.exchangeType.assign(kNames[choice], kNames[choice] + std::strlen(kNames[choice]) + 1);
    } else if (choice == 5) {
        self.writeNoName = true;
        self.exchangeType.assign(1, '\0');
    } else if (choice == 6) {
        self.exchangeType.assign(255, 'C');
    } else {
        const uint8_t length = input.Byte();
        // At most 254 characters, which leaves room for the terminator within 255 bytes.
        for (uint8_t c : input.Bytes(length % 255)) self.exchangeType.push_back(static_cast<char>(c));
        self.exchangeType.push_back('\0');
    }
    // Works on a copy padded with zeros and closed with a terminator, as the 255-byte choice has
    // none. A zero inside the input's text ends the name: "CIL3", a zero and more bytes still
    // gives variant 3.
    std::vector<char> name(self.exchangeType);
    name.resize(255);
    name.push_back('\0');
    self.variant = SameIgnoringAsciiCase(name.data(), "HOTELCIL") ? 1
                   : SameIgnoringAsciiCase(name.data(), "CIL2")   ? 2
                   : SameIgnoringAsciiCase(name.data(), "CIL3")   ? 3
                                                                  : 4;
}

}  // namespace

// Takes the header fields first, splits off the exchange's bytes and leaves the rest as answers,
// then makes one Run on a fresh platform and host. Settings 0x4B, for example, turns the trace on,
// starts two seconds before midnight, fails allocation 1 and makes trace writes fail.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pbxfuzz::FuzzInput input(data, size);
    RunHost self;
    ChooseExchangeType(self, input);
    const int32_t retryInterval = input.Int32(30);
    const uint8_t settings = input.Byte();
    const uint16_t exchangeLength = static_cast<uint16_t>(input.Byte() | (input.Byte() << 8));
    self.exchange = input.Split(exchangeLength);
    self.answers = input;

    pbxtest::VirtualPlatform platform;
    self.platform = &platform;
    switch ((settings >> 1) & 3) {
        // Two seconds before midnight, so a short run can cross into the next day, and with it
        // into another trace file name.
        case 1: platform.SetClock(2024, 3, 15, 23, 59, 58); break;
        case 2: platform.SetClock(2099, 12, 31, 23, 59, 50); break;
        case 3: platform.SetClock(2000, 2, 29, 0, 0, 0); break;
        default: break;
    }
    platform.failAllocationAt = (settings >> 3) & 7;
    switch (settings >> 6) {
        case 1: platform.appendFails = true; break;
        case 2: platform.executablePathFails = true; break;
        case 3: platform.executablePath = "host"; break;
        default: break;
    }

    DriverHost host{};
    pbxtest::WireHost(host, self);
    host.retryInterval = retryInterval;
    host.traceEnabled = settings & 1;

    const int32_t result = Run(&host);
    // The contract gives 0 for every outcome, so this says little alone; the heap and stop checks
    // below carry the weight.
    if (result != 0) Fail("Run returned %d", result);
    if (platform.LiveBlocks() != 0) Fail("%d blocks left on the heap after Run", platform.LiveBlocks());
    if (!self.rules.Ending()) Fail("Run returned without a stop");
    return 0;
}
