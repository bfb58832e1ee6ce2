#include "commands/process_command.h"

#include "commands/command_encoding.h"
#include "common/date_time.h"
#include "common/host_log.h"
#include "common/texts.h"
#include "link/frame_send.h"
#include "platform/platform.h"

namespace pbx {
namespace {

// Repeats allowed before a command is given up: six attempts in all.
constexpr int32_t kMostRepeats = 5;

bool HostAsksToStop(const DriverHost& host) { return host.ShouldStop(host.context) != 0; }

void Finish(const DriverHost& host, CommandRecord& record) {
    host.CommandDone(host.context, &record);
    record.pending = 0;
}

// A command that is never sent and never attempted again.
int32_t Refuse(const DriverHost& host, CommandRecord& record) {
    host.CommandError(host.context, text::kErrorRefused, &record);
    if (HostAsksToStop(host)) return kPassStop;
    Finish(host, record);
    return kPassDealt;
}

int32_t SendCommand(const DriverHost& host, CommandRecord& record) {
    const DateTime moment = CurrentPlatform().Now();
    const CommandKind kind = KindOfCode(record.commandCode);
    if (kind == CommandKind::kUnknown) {
        LogUnknownCommand(host, moment, record);
        return Refuse(host, record);
    }
    if (UsesWakeUpTime(kind) && !HasValidWakeUpTime(record)) {
        LogBadWakeUpTime(host, moment, record);
        return Refuse(host, record);
    }
    char wireText[kWireTextSize];
    if (EncodeCommand(kind, record, moment, wireText) < 0) {
        LogCommandTooLong(host, moment, record);
        return Refuse(host, record);
    }

    LogEcho(host, moment, kind, record);
    const int32_t sent = SendFrame(host, wireText);
    if (sent == kSendStop) return kPassStop;
    if (sent == kSendAcknowledged) {
        Finish(host, record);
        return kPassDealt;
    }
    // Still pending: attempted again once retryInterval has passed.
    LogNotAcknowledged(host, moment, kind);
    return kPassDealt;
}

}  // namespace

void NoteAttempt(const DriverHost& host, CommandRecord& record) {
    // The host sets the starting count; a count already at the top stays there.
    if (record.attemptCount < INT32_MAX) ++record.attemptCount;
    if (record.attemptCount > kMostRepeats) {
        host.CommandError(host.context, text::kErrorGivenUp, &record);
        Finish(host, record);
    } else {
        host.CommandRetry(host.context, &record);
    }
    record.lastAttemptTime = CurrentPlatform().Now();
}

int32_t ProcessCommand(const DriverHost& host, CommandRecord& record) {
    if (record.pending != 0) {
        const int32_t elapsed = WholeSecondsBetween(CurrentPlatform().Now(), record.lastAttemptTime);
        // Read at every check: the host may change it while the run goes on.
        if (host.retryInterval > elapsed) return kPassNothing;
        NoteAttempt(host, record);
        if (HostAsksToStop(host)) return kPassStop;
    }

    const int32_t next = host.GetNextCommand(host.context, &record);
    // Asked before the result is looked at: a stop sends nothing.
    if (HostAsksToStop(host)) return kPassStop;
    record.lastAttemptTime = CurrentPlatform().Now();
    if (next < 0) return kPassNothing;
    if (next > 0) return kPassStop;
    return SendCommand(host, record);
}

}  // namespace pbx
