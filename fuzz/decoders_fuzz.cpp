// The decoders on arbitrary payloads: the call record under every exchange
// variant, the wake-up status under each of its codes, and the dispatch of an
// arbitrary code. Input: one byte of host answers (bit 0 ReportCall refuses,
// bit 1 ReportWakeUp refuses, bit 2 ShouldStop says stop), the two code bytes
// for the dispatch, then the payload.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "checked_callbacks.h"
#include "common/run_state.h"
#include "fuzz_input.h"
#include "reports/call_record.h"
#include "reports/dispatch.h"
#include "reports/wake_up_status.h"
#include "support/virtual_platform.h"

namespace {

using pbxfuzz::Fail;

// What the host will answer and what it has seen. The counters run on through the whole input and
// are not reset, so a single decoder call is judged by the difference between a copy taken before
// it and the state after.
struct DecoderHost {
    uint8_t answers = 0;
    // ReportCall takes its limit for the dialled number from this, so it must match the variant
    // being decoded.
    int variant = 1;
    int refusals = 0;
    int stopsAsked = 0;
    int reports = 0;
    int logs = 0;
    int writes = 0;
};

DecoderHost& Self(void* context) { return *static_cast<DecoderHost*>(context); }

// The unnamed parameter is the pulse count, for which any value is accepted.
int32_t PBX_CALL ReportCall(void* context, int32_t kind, const PbxDateTime* receiveTime, const PbxDateTime* callStart,
                            const PbxSpan* callDuration, const char* callingExtension, int32_t, int32_t zero1,
                            int32_t zero2, const char* dialledNumber) {
    DecoderHost& self = Self(context);
    pbxfuzz::CheckReportedCall(kind, receiveTime, callStart, callDuration, callingExtension, zero1, zero2,
                               dialledNumber, self.variant);
    ++self.reports;
    if ((self.answers & 1) == 0) return 0;
    ++self.refusals;
    return 1;
}

int32_t PBX_CALL ReportWakeUp(void* context, const char* code, const PbxDateTime* wakeUpDate,
                              const PbxDateTime* receiveTime, const char* wakeUpExtension,
                              const PbxDateTime* wakeUpDateTime, const char* wakeUpStatus) {
    DecoderHost& self = Self(context);
    pbxfuzz::CheckReportedWakeUp(code, wakeUpDate, receiveTime, wakeUpExtension, wakeUpDateTime, wakeUpStatus);
    ++self.reports;
    if ((self.answers & 2) == 0) return 0;
    ++self.refusals;
    // A refusal value unlike ReportCall's 1. A decoder that passed it on as its own result would
    // fail CheckOutcome, which accepts only 0 or -1.
    return -7;
}

int32_t PBX_CALL ShouldStop(void* context) {
    DecoderHost& self = Self(context);
    ++self.stopsAsked;
    return (self.answers & 4) != 0 ? 1 : 0;
}

int32_t PBX_CALL LogMessage(void* context, const PbxDateTime* time, const char* text) {
    pbxfuzz::CheckLogLine(time, text);
    ++Self(context).logs;
    return 0;
}

int32_t PBX_CALL WriteBytes(void* context, const unsigned char* bytes, int32_t count) {
    // The count is tested first, so bytes[0] is read only when there is exactly one byte.
    if (count != 1 || bytes[0] != 0x06) Fail("a dispatch wrote something other than one ACK");
    ++Self(context).writes;
    return 0;
}

// Each decoder call: at most one log line and one report; ShouldStop only
// after a refusal; -1 only when the refusal was followed by a stop.
void CheckOutcome(const DecoderHost& before, const DecoderHost& after, int32_t result, const char* what) {
    const int logs = after.logs - before.logs;
    const int reports = after.reports - before.reports;
    const int refusals = after.refusals - before.refusals;
    const int asked = after.stopsAsked - before.stopsAsked;
    if (logs > 1 || reports > 1) Fail("%s: %d log lines, %d reports", what, logs, reports);
    if (reports == 1 && logs != 1) Fail("%s: a report without its log line", what);
    if (asked != refusals) Fail("%s: ShouldStop asked %d times after %d refusals", what, asked, refusals);
    // With answers 5 (bits 0 and 2) a reported call is refused and then stopped, so -1 is due.
    // With answers 1 it is refused but the run goes on, so 0; with answers 4 nothing is refused,
    // and the stop must not even be asked for.
    const int32_t expected = (refusals == 1 && (after.answers & 4) != 0) ? -1 : 0;
    if (result != expected) Fail("%s: result %d, %d expected", what, result, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pbxfuzz::FuzzInput input(data, size);
    DecoderHost self;
    // The order of these reads is the input format; changing it gives every saved input another
    // meaning.
    self.answers = input.Byte();
    const uint8_t code0 = input.Byte('0');
    const uint8_t code1 = input.Byte('0');
    const std::vector<uint8_t> bytes = input.Bytes(input.Left());

    pbxtest::VirtualPlatform platform;
    // Callbacks not set below stay null, so a decoder that calls one of them without a test
    // crashes here.
    DriverHost host{};
    host.context = &self;
    host.ReportCall = ReportCall;
    host.ReportWakeUp = ReportWakeUp;
    host.ShouldStop = ShouldStop;
    host.LogMessage = LogMessage;
    host.WriteBytes = WriteBytes;

    // Exactly as long as the payload, so a read past its end shows.
    uint8_t* payload = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (!bytes.empty()) std::memcpy(payload, bytes.data(), bytes.size());
    pbx::InboundMessage message{{'0', '0'}, static_cast<int32_t>(bytes.size()), payload};

    // One state serves every call below, so whatever a decoder leaves in it carries over to the
    // next.
    pbx::RunState state;
    const pbx::RunContext run{host, platform, state};
    // The loop counts through the enum's values, so a variant numbered outside these two ends
    // would go untested.
    for (int variant = pbx::kHotelCil; variant <= pbx::kOtherExchange; ++variant) {
        self.variant = variant;
        const DecoderHost before = self;
        // self goes in by reference and is read only inside CheckOutcome, after the decoder has
        // run, so the counters are current whatever order the arguments are evaluated in.
        CheckOutcome(before, self, pbx::DecodeCallRecord(run, message, static_cast<pbx::ExchangeVariant>(variant)),
                     "call record");
    }
    for (char last : {'0', '1', '2'}) {
        message.code[0] = '4';
        message.code[1] = last;
        const DecoderHost before = self;
        const int32_t result = pbx::DecodeWakeUpStatus(run, message);
        CheckOutcome(before, self, result, "wake-up status");
        // Stricter than CheckOutcome, which lets a call record go unreported: a wake-up status
        // must give exactly one report for any payload, even an empty one.
        if (self.reports != before.reports + 1) Fail("a wake-up status report not reported");
    }

    message.code[0] = static_cast<char>(code0);
    message.code[1] = static_cast<char>(code1);
    const DecoderHost before = self;
    // The loop above left self.variant at this same value, so ReportCall's length limit still fits
    // if the code leads to a call record.
    state.exchangeVariant = pbx::kOtherExchange;
    const int32_t result = pbx::DispatchReport(run, message);
    // An arbitrary code may lead to something other than these two decoders, so only the result
    // and the number of ACKs are checked, not CheckOutcome's rules.
    if (result != 0 && result != -1) Fail("DispatchReport result %d", result);
    if (self.writes - before.writes > 1) Fail("more than one further ACK");

    std::free(payload);
    // A finding is signalled by the abort in Fail, not by this value.
    return 0;
}
