/*
 * Serves the driver's callbacks from one session object: free functions turn the context back into
 * the session, and its methods read and write the link, hand out queued commands and store
 * incoming reports. A report's ACK may be held when written; AnswerForStored lets it go once the
 * store has the row, or drops it and sets storeFailed_, which ShouldStop turns into the end of the
 * run. Log lines given meanwhile wait in deferredLogs_. A command goes through GetNextCommand,
 * perhaps CommandRetry or CommandError, then CommandDone, with placed_ holding its texts
 * throughout.
 */
#include "session/host_session.h"

#include <chrono>
#include <cstring>

#include "common/host_time.h"
#include "protocol/control_bytes.h"

namespace pbxhost {
namespace {

HostSession& Self(void* context) { return *static_cast<HostSession*>(context); }

int32_t PBX_CALL OnGetExchangeType(void* c, char* buffer, int32_t size) { return Self(c).GetExchangeType(buffer, size); }
int32_t PBX_CALL OnGetNextCommand(void* c, CommandRecord* r) { return Self(c).GetNextCommand(r); }
int32_t PBX_CALL OnCommandRetry(void* c, CommandRecord* r) { return Self(c).CommandRetry(r); }
int32_t PBX_CALL OnCommandDone(void* c, CommandRecord* r) { return Self(c).CommandDone(r); }
int32_t PBX_CALL OnCommandError(void* c, const char* code, CommandRecord* r) { return Self(c).CommandError(code, r); }
int32_t PBX_CALL OnReadByte(void* c, unsigned char* byte) { return Self(c).ReadByte(byte); }
int32_t PBX_CALL OnWriteBytes(void* c, const unsigned char* bytes, int32_t n) { return Self(c).WriteBytes(bytes, n); }
int32_t PBX_CALL OnShouldStop(void* c) { return Self(c).ShouldStop(); }
int32_t PBX_CALL OnReportCall(void* c, int32_t kind, const PbxDateTime* receiveTime, const PbxDateTime* callStart,
                              const PbxSpan* duration, const char* extension, int32_t pulses, int32_t, int32_t,
                              const char* dialled) {
    return Self(c).ReportCall(kind, receiveTime, callStart, duration, extension, pulses, dialled);
}
int32_t PBX_CALL OnReportWakeUp(void* c, const char* code, const PbxDateTime* date, const PbxDateTime* receiveTime,
                                const char* extension, const PbxDateTime* at, const char* status) {
    return Self(c).ReportWakeUp(code, date, receiveTime, extension, at, status);
}
int32_t PBX_CALL OnLogMessage(void* c, const PbxDateTime* time, const char* text) { return Self(c).LogMessage(time, text); }
int32_t PBX_CALL OnSetLinkState(void* c, int32_t state) { return Self(c).SetLinkState(state); }

constexpr int32_t kAccepted = 0;
constexpr int32_t kRefused = 1;
constexpr int32_t kPlaced = 0;
constexpr int32_t kNothingNow = -1;
constexpr int32_t kLinkDone = 0;
constexpr int32_t kLinkFailed = 1;

std::string TimeOrNone(const std::optional<std::string>& at) { return at ? *at : "(no valid time)"; }

}  // namespace

const HostSession::ReportKind HostSession::kCallReport{"charged", &SessionCounts::callsCharged,
                                                       &SessionCounts::callsSentAgain};
const HostSession::ReportKind HostSession::kWakeUpReport{"stored", &SessionCounts::wakeUps,
                                                         &SessionCounts::wakeUpsSentAgain};

// The store, link, console and stop flag are kept by reference and must outlive the session. The
// body reads settings_, since the parameter has been moved from by then.
HostSession::HostSession(Store& store, ByteLink& link, Console& console, const std::atomic<bool>& stop,
                         SessionSettings settings)
    : store_(store), link_(link), console_(console), stop_(stop), settings_(std::move(settings)), ack_(link) {
    // The driver hands this address back with each callback, so the session must stay in place
    // while a run uses host_. A copied host_ would still point to the first session.
    host_.context = this;
    host_.GetExchangeType = OnGetExchangeType;
    host_.GetNextCommand = OnGetNextCommand;
    host_.CommandRetry = OnCommandRetry;
    host_.CommandDone = OnCommandDone;
    host_.CommandError = OnCommandError;
    host_.ReadByte = OnReadByte;
    host_.WriteBytes = OnWriteBytes;
    host_.ShouldStop = OnShouldStop;
    host_.ReportCall = OnReportCall;
    host_.ReportWakeUp = OnReportWakeUp;
    host_.LogMessage = OnLogMessage;
    host_.SetLinkState = OnSetLinkState;
    host_.retryInterval = settings_.retryInterval;
    host_.traceEnabled = settings_.traceEnabled ? 1 : 0;
}

// The console shows the line at once, while the store may get it later. A deferred line keeps only
// the source pointer, so source must outlive the call, as the literals passed here do.
void HostSession::Log(const char* source, const std::string& text, const std::string& at) {
    console_.Stored(text, at);
    if (ack_.held()) deferredLogs_.push_back({source, text, at});
    else StoreLog(source, text, at);
}

void HostSession::StoreDeferredLogs() {
    std::vector<DeferredLog> logs;
    logs.swap(deferredLogs_);
    for (const auto& log : logs) StoreLog(log.source, log.text, log.at);
}

void HostSession::StoreLog(const char* source, const std::string& text, const std::string& at) {
    std::string error;
    if (store_.AddLog(at, source, text, error)) {
        // A stored line arms the message again: failures in a row give one message, and a failure
        // after a success gives a new one.
        logFailureShown_ = false;
        return;
    }
    if (live_ != nullptr) live_->StoreError();
    if (!logFailureShown_) {
        // A log line lost keeps no report from its ACK: say so once, not at every line.
        console_.Problem("host: the log is not being stored: " + error);
        logFailureShown_ = true;
    }
}

void HostSession::StoreHostLines(size_t most) {
    if (hostLines_ == nullptr || ack_.held()) return;
    // A few at a turn (the default): a flood of lines cannot hold back the poll.
    for (const auto& line : hostLines_->Take(most)) StoreLog(line.source.c_str(), line.text, line.at);
}

int32_t HostSession::GetExchangeType(char* buffer, int32_t size) {
    // The first callback of every run.
    if (live_ != nullptr) live_->DriverStarted();
    if (buffer == nullptr || size <= 0) return 0;
    // One byte is kept for the terminator and a longer name is cut: with size 5, room is 4 and
    // HOTELCIL becomes HOTE. Size 1 gives an empty text.
    const size_t room = static_cast<size_t>(size) - 1;
    const size_t n = settings_.exchangeType.size() < room ? settings_.exchangeType.size() : room;
    std::memcpy(buffer, settings_.exchangeType.data(), n);
    buffer[n] = '\0';
    return 0;
}

// The reverse of the copy in Place. memcpy is used because a byte array need not be aligned for an
// int64_t.
int64_t HostSession::IdOf(const CommandRecord* record) {
    int64_t id;
    std::memcpy(&id, record->hostBytes20, sizeof id);
    return id;
}

void HostSession::Place(const QueuedCommand& queued, CommandRecord* record) {
    Placed next;
    next.id = queued.id;
    next.code = OrderCode(queued.command.kind);
    next.extension = queued.command.extension;
    next.classCode = queued.command.classCode;
    next.description = "command " + std::to_string(queued.id) + " (" + Describe(queued.command) + ")";
    placed_ = std::move(next);

    // Taken only after the move into placed_: the record borrows these characters, and a short
    // string may keep them inside the object itself, so pointers into next could dangle.
    record->commandCode = placed_.code.c_str();
    record->extension = placed_.extension.c_str();
    record->classCode = placed_.classCode.c_str();
    if (queued.command.kind == OrderKind::kClass) {
        record->wakeUpTime = PbxDateTime{0.0, 0};
    } else {
        record->wakeUpTime = NextOccurrence(queued.command.hour, queued.command.minute);
    }
    // The command's row travels in the host's own bytes of the record.
    std::memcpy(record->hostBytes20, &placed_.id, sizeof placed_.id);
    // pending tells the next GetNextCommand that the record is in use: while it is set, that call
    // takes the repeat path instead of asking the store.
    record->attemptCount = 0;
    record->pending = 1;
}

int32_t HostSession::GetNextCommand(CommandRecord* record) {
    ReleaseAck();
    std::string error;
    const std::string now = IsoNow();
    if (record->pending != 0) {
        // The driver has announced a repeat (CommandRetry): the same command
        // goes out again, its texts untouched.
        if (placed_.id == 0 || IdOf(record) != placed_.id) return kNothingNow;
        // wakeUpTime is left alone here, so a repeat does not work out the next occurrence afresh
        // and cannot slip to the following day.
        record->commandCode = placed_.code.c_str();
        record->extension = placed_.extension.c_str();
        record->classCode = placed_.classCode.c_str();
        if (!store_.MarkPlaced(placed_.id, now, error)) console_.Problem("host: " + error);
        ++counts_.commandsSent;
        return kPlaced;
    }
    QueuedCommand queued;
    for (;;) {
        switch (store_.NextCommand(queued, error)) {
            case Found::kNo: return kNothingNow;
            case Found::kFailed: console_.Problem("host: " + error); return kNothingNow;
            // Leaves the switch, not the loop.
            case Found::kYes: break;
        }
        // The exchange has this one already: record how it went. While the
        // store cannot, it waits; only a new start of the program sends it again.
        if (!RecordFinish(queued.id)) break;
        // RecordFinish also returns true when the store failed again, so the map decides. Say
        // command 7 has ended but is unrecorded: once its end is stored the loop asks for the next
        // command; if not, it gives up for this turn, as asking again could return 7 without end.
        if (unrecorded_.count(queued.id) != 0) return kNothingNow;
    }
    Place(queued, record);
    if (!store_.MarkPlaced(queued.id, now, error)) console_.Problem("host: " + error);
    ++counts_.commandsSent;
    console_.Line("host: " + placed_.description + " placed", now);
    return kPlaced;
}

int32_t HostSession::CommandRetry(CommandRecord* record) {
    console_.Line("host: " + placed_.description + " not acknowledged; repeat " +
                  std::to_string(record->attemptCount) + " of " + std::to_string(PBXLINK_COMMAND_MOST_REPEATS));
    return 0;
}

// The code is kept in placed_ as well as in the store, since CommandDone needs it for its message
// and, when the store fails, to tell failed from done. A null code becomes an empty text, which
// that fallback takes as no error.
int32_t HostSession::CommandError(const char* code, CommandRecord* record) {
    const std::string text = code ? code : "";
    placed_.errorCode = text;
    std::string error;
    if (!store_.MarkError(IdOf(record), text, error)) console_.Problem("host: " + error);
    return 0;
}

// True means the command was waiting here, not that its end is now stored; on failure the entry
// stays for the next attempt.
bool HostSession::RecordFinish(int64_t id) {
    const auto it = unrecorded_.find(id);
    if (it == unrecorded_.end()) return false;
    std::string error;
    bool failed = false;
    // The error goes in first, and if it cannot be stored the end is not tried, so the command is
    // not marked finished without its code. The time passed is when the command ended, not that of
    // this attempt. failed is ignored because CommandDone has already counted the outcome.
    if ((it->second.errorCode.empty() || store_.MarkError(id, it->second.errorCode, error)) &&
        store_.MarkFinished(id, it->second.at, failed, error))
        unrecorded_.erase(it);
    else
        console_.Problem("host: " + error);
    return true;
}

int32_t HostSession::CommandDone(CommandRecord* record) {
    bool failed = false;
    std::string error;
    const int64_t id = IdOf(record);
    const std::string now = IsoNow();
    if (!store_.MarkFinished(id, now, failed, error)) {
        if (live_ != nullptr) live_->StoreError();
        console_.Problem("host: " + error);
        failed = !placed_.errorCode.empty();
        // Kept so that GetNextCommand records the end later instead of sending the command to the
        // exchange a second time.
        unrecorded_[id] = Unrecorded{now, placed_.errorCode};
    }
    if (failed) {
        ++counts_.commandsFailed;
        console_.Line("host: " + placed_.description + " failed, error " + placed_.errorCode);
    } else {
        ++counts_.commandsDone;
        console_.Line("host: " + placed_.description + " done");
    }
    placed_.errorCode.clear();
    return 0;
}

void HostSession::ReleaseAck() {
    if (ack_.Release()) StoreDeferredLogs();
}

void HostSession::DropAck() {
    ack_.Drop();
    StoreDeferredLogs();
}

void HostSession::RunEnded() {
    if (!ack_.held()) return;
    DropAck();
    console_.Line("host: the run ended before the report just received was handed over; it was not acknowledged, "
                  "so the exchange sends it again");
}

void HostSession::NoteByteRead(uint8_t byte) {
    // Every answered poll: the clock is read only when the condition changes.
    if (polled_ && (byte == pbxproto::kReportFollows || byte == pbxproto::kPoll) && live_ != nullptr &&
        live_->link() != LinkCondition::kAnswering)
        live_->ExchangeAnswered(IsoNow());
    // Cleared whatever arrives: only the first byte after a poll can show that the exchange
    // answers, as a later byte of the same value may belong to a report.
    polled_ = false;
    ack_.Read(byte);
}

// A held ACK is sent before the wait, as the exchange may be waiting for it. When the link gives
// no byte, *byte stays unwritten and polled_ stays set, so a late answer to the poll still counts.
int32_t HostSession::ReadByte(unsigned char* byte) {
    NoteSignOfLife();
    ReleaseAck();
    uint8_t value = 0;
    if (!link_.ReadByte(value, settings_.readTimeoutMs)) return kLinkFailed;
    NoteByteRead(value);
    *byte = value;
    return kLinkDone;
}

int32_t HostSession::WriteBytes(const unsigned char* bytes, int32_t count) {
    if (count < 0 || (count > 0 && bytes == nullptr)) return kLinkFailed;
    // An ACK held earlier goes out before these bytes, which keeps the order on the wire. An empty
    // write releases it too.
    ReleaseAck();
    if (count == 0) return kLinkDone;
    polled_ = count == 1 && bytes[0] == pbxproto::kPoll;
    // Bytes taken by Hold are reported as written though they are not yet on the wire; ReleaseAck
    // or DropAck settles them later.
    if (ack_.Hold(bytes, count)) return kLinkDone;
    return link_.Write(bytes, static_cast<size_t>(count)) ? kLinkDone : kLinkFailed;
}

void HostSession::NoteSignOfLife() {
    lastSignMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
}

int32_t HostSession::ShouldStop() {
    NoteSignOfLife();
    const bool stop = stop_.load() || storeFailed_.load();
    // A stop at the poll's own check keeps the ACK back: a report then
    // handed over releases it, one that is not is dropped with it when the
    // run ends.
    if (ack_.StopAsked()) StoreDeferredLogs();
    StoreHostLines();
    return stop ? 1 : 0;
}

int32_t HostSession::ReportCall(int32_t, const PbxDateTime* receiveTime, const PbxDateTime* callStart,
                                const PbxSpan* callDuration, const char* callingExtension, int32_t pulses,
                                const char* dialledNumber) {
    CallRow row;
    row.receivedAt = IsoText(*receiveTime);
    row.callStart = IsoText(*callStart);
    row.durationSeconds = WholeSeconds(*callDuration);
    row.callingExtension = utf8_(callingExtension);
    row.dialledNumber = utf8_(dialledNumber);
    row.pulses = pulses;
    ChargeCall(row, settings_.pulsePriceMicros, settings_.currency, settings_.callFeeMicros,
               settings_.markupPercentMicros);
    const std::string what = "call from " + row.callingExtension + " to " + row.dialledNumber + ", started " +
                             TimeOrNone(row.callStart) + ", " + std::to_string(row.durationSeconds) + " s, " +
                             std::to_string(row.pulses) + " pulses";
    std::string error;
    const Stored stored = store_.AddCall(row, error);
    // Only a new row adds its pulses: a call of 12 pulses sent twice raises the sum by 12, not 24.
    if (stored == Stored::kNew) counts_.pulses += pulses;
    return AnswerForStored(stored, kCallReport, what, row.receivedAt, error);
}

int32_t HostSession::ReportWakeUp(const char* code, const PbxDateTime* wakeUpDate, const PbxDateTime* receiveTime,
                                  const char* wakeUpExtension, const PbxDateTime* wakeUpDateTime,
                                  const char* wakeUpStatus) {
    WakeUpRow row;
    row.receivedAt = IsoText(*receiveTime);
    row.code = utf8_(code);
    row.extension = utf8_(wakeUpExtension);
    const auto date = IsoText(*wakeUpDate);
    // The first ten characters are the day: 2024-05-01 07:30:00 gives 2024-05-01. With no valid
    // date the field keeps its default.
    if (date) row.wakeUpDate = date->substr(0, 10);
    row.wakeUpAt = IsoText(*wakeUpDateTime);
    row.status = utf8_(wakeUpStatus);
    const std::string what = "wake-up report " + row.code + " for " + row.extension + " at " + TimeOrNone(row.wakeUpAt) +
                             ", status '" + row.status + "'";
    std::string error;
    return AnswerForStored(store_.AddWakeUp(row, error), kWakeUpReport, what, row.receivedAt, error);
}

// Both report callbacks end here, after the store has answered, so the ACK is released only for a
// report the store already holds.
int32_t HostSession::AnswerForStored(Stored stored, const ReportKind& kind, const std::string& what,
                            const std::optional<std::string>& receivedAt, const std::string& error) {
    switch (stored) {
        case Stored::kNew:
            ReleaseAck();
            ++(counts_.*kind.stored);
            if (live_ != nullptr) live_->ReportStored(IsoNow());
            console_.Line(std::string("host: ") + kind.storedAs + " " + what);
            return kAccepted;
        case Stored::kDuplicate:
            // A repeat is acknowledged as well; otherwise the exchange would go on sending a
            // report that is already stored.
            ReleaseAck();
            ++(counts_.*kind.sentAgain);
            console_.Line("host: already stored, sent again by the exchange: " + what);
            return kAccepted;
        case Stored::kFailed: break;
    }
    // Its ACK never goes out, so the exchange keeps it and sends it again to
    // the next run. Put it where the operator finds it, and end the run.
    if (live_ != nullptr) live_->StoreError();
    DropAck();
    ++counts_.reportsNotStored;
    // Nothing in this class resets it, so the session asks any later run to stop as well.
    storeFailed_ = true;
    console_.Problem("host: NOT STORED (" + error + "): " + what + ", received " + TimeOrNone(receivedAt));
    return kRefused;
}

int32_t HostSession::LogMessage(const PbxDateTime* time, const char* text) {
    const auto at = time ? IsoText(*time) : std::nullopt;
    Log("driver", utf8_(text), at ? *at : IsoNow());
    return 0;
}

// Not a release point: SetLinkState(0) comes between the poll and the
// dispatch of its report.
int32_t HostSession::SetLinkState(int32_t state) {
    if (live_ != nullptr) {
        if (state == 1) live_->ExchangeSilent(IsoNow());
        else live_->ExchangeAnswered(IsoNow());
    }
    // Any state other than 1 counts as answering. The lines go through Log, not StoreLog, because
    // an ACK may be held at this point.
    if (state == 1) {
        ++counts_.linkDown;
        Log("link", "link: the exchange does not answer", IsoNow());
    } else {
        Log("link", "link: the exchange answers again", IsoNow());
    }
    return 0;
}

}  // namespace pbxhost
