#include "driver/cycle.h"

#include <cstring>

#include "commands/process_command.h"
#include "common/fields.h"
#include "common/host_log.h"
#include "common/module_state.h"
#include "common/texts.h"
#include "link/poll.h"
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

}  // namespace

int32_t VariantFromName(const char* name) {
    if (EqualsIgnoringAsciiCase(name, "HOTELCIL")) return kHotelCil;
    if (EqualsIgnoringAsciiCase(name, "CIL2")) return kCil2;
    if (EqualsIgnoringAsciiCase(name, "CIL3")) return kCil3;
    return kOtherExchange;
}

InboundMessage* PollStep(const RunContext& run, int32_t& status) {
    InboundMessage* message = PollExchange(run, status);
    if (run.host.ShouldStop(run.host.context) != 0) status = kPollStop;
    return message;
}

int32_t RunCycle(DriverHost& host) {
    const RunContext run{host, CurrentPlatform(), State()};
    ResetState(run.platform.Now());

    CommandRecord record;
    std::memset(&record, 0, sizeof record);
    ResetTexts(record);

    char exchangeType[kExchangeTypeSize + 1];
    std::memset(exchangeType, 0, sizeof exchangeType);
    host.GetExchangeType(host.context, exchangeType, kExchangeTypeSize);
    exchangeType[kExchangeTypeSize] = '\0';  // a host that wrote no terminator
    run.state.exchangeVariant = static_cast<ExchangeVariant>(VariantFromName(exchangeType));

    record.pending = 0;
    SilenceWatch silence(run);

    bool running = host.ShouldStop(host.context) == 0;
    while (running) {
        const int32_t pass = ProcessCommand(run, record);
        if (pass == kPassStop) break;
        if (pass != kPassNothing) {
            silence.Answered();
        } else {
            int32_t status = kPollAnswered;
            InboundMessage* message = PollStep(run, status);
            if (status == kPollAnswered) silence.Answered();
            if (status == kPollNoAnswer) silence.Unanswered();
            if (message != nullptr) {
                // Acknowledged already: the exchange will not send it again, so
                // it is dispatched even when the host has just asked to stop.
                const int32_t dispatched = DispatchReport(run, *message);
                FreeInboundMessage(run.platform, message);
                if (dispatched != 0 || status == kPollStop) break;
            } else if (status == kPollStop || status == kPollFatal) {
                break;
            }
        }
        running = host.ShouldStop(host.context) == 0;
    }

    ResetTexts(record);
    return 0;
}

}  // namespace pbx
