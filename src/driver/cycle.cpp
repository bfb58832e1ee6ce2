#include "driver/cycle.h"

#include <cstring>

#include "commands/process_command.h"
#include "common/fields.h"
#include "common/host_log.h"
#include "common/run_state.h"
#include "common/texts.h"
#include "link/inbound_message.h"
#include "link/poll_exchange.h"
#include "link/trace.h"
#include "reports/dispatch.h"

namespace pbx {
namespace {

constexpr int32_t kExchangeTypeSize = 255;
constexpr int kSilentPollsBeforeLine = 6;
const char kEmptyText[] = "";

void ResetTexts(CommandRecord& record) {
    record.commandCode = kEmptyText;
    record.extension = kEmptyText;
    record.hostText16 = kEmptyText;
    record.classCode = kEmptyText;
    record.hostText32 = kEmptyText;
    record.hostText84 = kEmptyText;
}

class SilenceWatch {
public:
    explicit SilenceWatch(const RunContext& run) : run_(run) {}

    // The count is 0 again right after the link was reported down, so the
    // report of it up cannot go by the count alone.
    void Answered() {
        if (count_ != 0 || reportedDown_) run_.host.SetLinkState(run_.host.context, 0);
        count_ = 0;
        reportedDown_ = false;
    }

    void Unanswered() {
        if (count_ > kSilentPollsBeforeLine - 1) {
            LogNow(run_, text::kExchangeSilent);
            run_.host.SetLinkState(run_.host.context, 1);
            count_ = 0;
            reportedDown_ = true;
        } else {
            ++count_;
        }
    }

private:
    const RunContext& run_;
    int count_ = 0;
    bool reportedDown_ = false;
};

// The variant named by the exchange-type name, compared whole, ASCII case ignored.
ExchangeVariant VariantFromName(const char* name) {
    if (EqualsIgnoringAsciiCase(name, "HOTELCIL")) return kHotelCil;
    if (EqualsIgnoringAsciiCase(name, "CIL2")) return kCil2;
    if (EqualsIgnoringAsciiCase(name, "CIL3")) return kCil3;
    return kOtherExchange;
}

// One poll, then ShouldStop; a stop forces status to -1 but the message, if
// any, is still returned.
InboundMessage* PollStep(const RunContext& run, PollResult& status) {
    InboundMessage* message = PollExchange(run, status);
    if (run.host.ShouldStop(run.host.context) != 0) status = kPollStop;
    return message;
}

// One turn: the command pass, and the poll when no command was dealt with.
// False when the run must end.
bool Turn(const RunContext& run, CommandRecord& record, SilenceWatch& silence) {
    switch (ProcessCommand(run, record)) {
        case kPassStop:
            return false;
        case kPassDealt:
            silence.Answered();
            return true;
        case kPassNothing:
            break;
    }

    PollResult status = kPollAnswered;
    InboundMessage* message = PollStep(run, status);
    switch (status) {
        case kPollAnswered:
            silence.Answered();
            break;
        case kPollNoAnswer:
            silence.Unanswered();
            break;
        case kPollStop:
        case kPollFaulty:
        case kPollFatal:
            break;
    }
    if (message != nullptr) {
        // Acknowledged already: the exchange will not send it again, so it is
        // dispatched even when the host has just asked to stop.
        const int32_t dispatched = DispatchReport(run, *message);
        FreeInboundMessage(run.platform, message);
        return dispatched == 0 && status != kPollStop;
    }
    return status != kPollStop && status != kPollFatal;
}

}  // namespace

int32_t RunCycle(DriverHost& host, Platform& platform, RunState& state) {
    const RunContext run{host, platform, state};
    ResetState(state, platform.Now());

    CommandRecord record;
    std::memset(&record, 0, sizeof record);
    ResetTexts(record);

    char exchangeType[kExchangeTypeSize + 1];
    std::memset(exchangeType, 0, sizeof exchangeType);
    host.GetExchangeType(host.context, exchangeType, kExchangeTypeSize);
    exchangeType[kExchangeTypeSize] = '\0';  // a host that wrote no terminator
    run.state.exchangeVariant = VariantFromName(exchangeType);

    record.pending = 0;
    SilenceWatch silence(run);

    bool running = host.ShouldStop(host.context) == 0;
    while (running && Turn(run, record, silence)) running = host.ShouldStop(host.context) == 0;

    ResetTexts(record);
    EndTrace(run);
    return 0;
}

}  // namespace pbx
