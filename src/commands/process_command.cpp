#include "commands/process_command.h"

#include "commands/command_encoding.h"
#include "common/date_time.h"
#include "common/host_log.h"
#include "common/texts.h"
#include "link/frame_send.h"

namespace pbx {
namespace {

// Repeats allowed before a command is given up: six attempts in all.
constexpr int32_t kMostRepeats = PBXLINK_COMMAND_MOST_REPEATS;

bool HostAsksToStop(const RunContext& run) { return run.host.ShouldStop(run.host.context) != 0; }

void Finish(const RunContext& run, CommandRecord& record) {
    run.host.CommandDone(run.host.context, &record);
    record.pending = 0;
}

// A command that is never sent and never attempted again ("0003").
CommandPassResult RefuseCommand(const RunContext& run, CommandRecord& record) {
    run.host.CommandError(run.host.context, text::kErrorRefused, &record);
    if (HostAsksToStop(run)) return kPassStop;
    Finish(run, record);
    return kPassDealt;
}

CommandPassResult SendCommand(const RunContext& run, CommandRecord& record) {
    const DateTime moment = run.platform.Now();
    const CommandKind kind = KindOfCode(record.commandCode);
    if (kind == CommandKind::kUnknown) {
        LogUnknownCommand(run, moment, record);
        return RefuseCommand(run, record);
    }
    if (UsesWakeUpTime(kind) && !HasValidWakeUpTime(record)) {
        LogBadWakeUpTime(run, moment, record);
        return RefuseCommand(run, record);
    }
    char wireText[kWireTextSize];
    if (EncodeCommand(run.state.sequenceNumber, kind, record, moment, wireText) < 0) {
        LogCommandTooLong(run, moment, record);
        return RefuseCommand(run, record);
    }

    LogEcho(run, moment, kind, record);
    switch (SendFrame(run, wireText)) {
        case kSendStop:
            return kPassStop;
        case kSendAcknowledged:
            Finish(run, record);
            return kPassDealt;
        case kSendNoAck:
        case kSendWriteFailed:
        case kSendWritten:  // not a frame's result
            break;
    }
    // Still pending: attempted again once retryInterval has passed.
    LogNotAcknowledged(run, moment, kind);
    return kPassDealt;
}

}  // namespace

void NoteAttempt(const RunContext& run, CommandRecord& record) {
    // The host sets the starting count; a count already at the top stays there.
    if (record.attemptCount < INT32_MAX) ++record.attemptCount;
    if (record.attemptCount > kMostRepeats) {
        run.host.CommandError(run.host.context, text::kErrorGivenUp, &record);
        Finish(run, record);
    } else {
        run.host.CommandRetry(run.host.context, &record);
    }
    record.lastAttemptTime = run.platform.Now();
}

CommandPassResult ProcessCommand(const RunContext& run, CommandRecord& record) {
    if (record.pending != 0) {
        const int32_t elapsed = WholeSecondsBetween(run.platform.Now(), record.lastAttemptTime);
        // Read at every check: the host may change it while the run goes on.
        if (run.host.retryInterval > elapsed) return kPassNothing;
        NoteAttempt(run, record);
        if (HostAsksToStop(run)) return kPassStop;
    }

    const int32_t next = run.host.GetNextCommand(run.host.context, &record);
    // Asked before the result is looked at: a stop sends nothing.
    if (HostAsksToStop(run)) return kPassStop;
    record.lastAttemptTime = run.platform.Now();
    if (next < 0) return kPassNothing;
    if (next > 0) return kPassStop;
    return SendCommand(run, record);
}

}  // namespace pbx
