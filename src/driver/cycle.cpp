#include "driver/cycle.h"

#include <cstring>

#include "commands/process_command.h"
#include "common/fields.h"
#include "common/host_log.h"
#include "common/module_state.h"
#include "common/texts.h"
#include "link/poll.h"
#include "platform/platform.h"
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
    explicit SilenceWatch(const DriverHost& host) : host_(host) {}

    // The count is 0 again right after the link was reported down, so the
    // report of it up cannot go by the count alone.
    void Answered() {
        if (count_ != 0 || reportedDown_) host_.SetLinkState(host_.context, 0);
        count_ = 0;
        reportedDown_ = false;
    }

    void Unanswered() {
        if (count_ > kSilentPollsBeforeLine - 1) {
            LogNow(host_, text::kExchangeSilent);
            host_.SetLinkState(host_.context, 1);
            count_ = 0;
            reportedDown_ = true;
        } else {
            ++count_;
        }
    }

private:
    const DriverHost& host_;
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

InboundMessage* PollStep(const DriverHost& host, int32_t& status) {
    InboundMessage* message = PollExchange(host, status);
    if (host.ShouldStop(host.context) != 0) status = kPollStop;
    return message;
}

int32_t RunCycle(DriverHost& host) {
    ResetState(CurrentPlatform().Now());

    CommandRecord record;
    std::memset(&record, 0, sizeof record);
    ResetTexts(record);

    char exchangeType[kExchangeTypeSize + 1];
    std::memset(exchangeType, 0, sizeof exchangeType);
    host.GetExchangeType(host.context, exchangeType, kExchangeTypeSize);
    exchangeType[kExchangeTypeSize] = '\0';  // a host that wrote no terminator
    State().exchangeVariant = static_cast<ExchangeVariant>(VariantFromName(exchangeType));

    record.pending = 0;
    SilenceWatch silence(host);

    bool running = host.ShouldStop(host.context) == 0;
    while (running) {
        const int32_t pass = ProcessCommand(host, record);
        if (pass == kPassStop) break;
        if (pass != kPassNothing) {
            silence.Answered();
        } else {
            int32_t status = kPollAnswered;
            InboundMessage* message = PollStep(host, status);
            if (status == kPollAnswered) silence.Answered();
            if (status == kPollNoAnswer) silence.Unanswered();
            if (message != nullptr) {
                // Acknowledged already: the exchange will not send it again, so
                // it is dispatched even when the host has just asked to stop.
                const int32_t dispatched = DispatchReport(host, *message);
                FreeInboundMessage(message);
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
