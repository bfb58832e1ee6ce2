// The host's side of every callback and setting of DriverHost: the wire,
// the store, the command queue, the log and the stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/console.h"
#include "session/win1250.h"
#include "link/byte_link.h"
#include "pbxlink/pbxlink.h"
#include "session/ack_hold_back.h"
#include "station/live_state.h"
#include "store/store.h"

namespace pbxhost {

struct SessionSettings {
    std::string exchangeType = "HOTELCIL";
    int32_t retryInterval = 30;
    bool traceEnabled = false;
    int readTimeoutMs = 1000;
    // Each call's cost is its pulses at this price, raised by the markup,
    // and the fee, stored with it (ChargeCall).
    std::optional<int64_t> pulsePriceMicros;
    std::optional<int64_t> callFeeMicros;
    int64_t markupPercentMicros = 0;
    std::string currency = "EUR";
};

struct SessionCounts {
    int64_t callsCharged = 0;
    int64_t pulses = 0;
    int64_t callsSentAgain = 0;  // already stored: the exchange sent them twice
    int64_t wakeUps = 0;
    int64_t wakeUpsSentAgain = 0;
    int64_t commandsSent = 0;    // placements, first attempts and repeats
    int64_t commandsDone = 0;
    int64_t commandsFailed = 0;
    int64_t reportsNotStored = 0;
    int64_t linkDown = 0;
};

class HostSession {
public:
    // stop is the host's wish to end the run (a signal, a time limit).
    HostSession(Store& store, ByteLink& link, Console& console, const std::atomic<bool>& stop,
                SessionSettings settings);
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // The record to hand to Run; it points back at this session.
    DriverHost& host() { return host_; }
    ByteLink& link() { return link_; }
    // Both settings are read afresh by the driver, so they may change during a run.
    void SetRetryInterval(int32_t seconds) { host_.retryInterval = seconds; }
    void SetTraceEnabled(bool on) { host_.traceEnabled = on ? 1 : 0; }

    // Told of the link's condition and of every report stored; may be null.
    void SetLiveState(LiveState* live) { live_ = live; }
    // The host's own lines, stored by this session between reports; may be null.
    void SetHostLines(LineQueue* lines) { hostLines_ = lines; }
    // On the driver's thread, or once it has ended; at most most lines.
    void StoreHostLines(size_t most = 16);
    // Run has returned: an ACK still held back is for a report that never
    // reached the store, and is not sent. A host calling Run itself calls it.
    void RunEnded();

    // When the driver's thread last called ShouldStop (at every turn and
    // while it waits to start a run again) or began a read, on the steady
    // clock; 0: never.
    int64_t lastSignMs() const { return lastSignMs_.load(); }

    // A copy taken on the driver's thread or after Run has returned.
    SessionCounts counts() const { return counts_; }
    // The database refused a report: the run was ended so that the exchange
    // keeps the rest in its memory.
    bool storeFailed() const { return storeFailed_.load(); }

    // The callbacks, context first (public for the thunks that Run calls).
    int32_t GetExchangeType(char* buffer, int32_t size);
    int32_t GetNextCommand(CommandRecord* record);
    int32_t CommandRetry(CommandRecord* record);
    int32_t CommandDone(CommandRecord* record);
    int32_t CommandError(const char* code, CommandRecord* record);
    int32_t ReadByte(unsigned char* byte);
    int32_t WriteBytes(const unsigned char* bytes, int32_t count);
    int32_t ShouldStop();
    int32_t ReportCall(int32_t kind, const PbxDateTime* receiveTime, const PbxDateTime* callStart,
                       const PbxSpan* callDuration, const char* callingExtension, int32_t pulses,
                       const char* dialledNumber);
    int32_t ReportWakeUp(const char* code, const PbxDateTime* wakeUpDate, const PbxDateTime* receiveTime,
                         const char* wakeUpExtension, const PbxDateTime* wakeUpDateTime, const char* wakeUpStatus);
    int32_t LogMessage(const PbxDateTime* time, const char* text);
    int32_t SetLinkState(int32_t state);

private:
    // The texts of the command in the record; they stay put until the next
    // command is placed or the run ends.
    struct Placed {
        int64_t id = 0;
        std::string code, extension, classCode;
        std::string description;
        std::string errorCode;
    };

    // How a report of one kind is counted and told once handed over.
    struct ReportKind {
        const char* storedAs;
        int64_t SessionCounts::*stored;
        int64_t SessionCounts::*sentAgain;
    };
    static const ReportKind kCallReport;
    static const ReportKind kWakeUpReport;

    void Place(const QueuedCommand& command, CommandRecord* record);
    // For a command finished by this session whose end the store missed:
    // records it now. False when there was none such.
    bool RecordFinish(int64_t id);
    // The held ACK goes out once the report is committed, or at the next
    // callback that shows the dispatch over (a report that never reaches a
    // report callback).
    void ReleaseAck();
    void DropAck();
    int32_t AnswerForStored(Stored stored, const ReportKind& kind, const std::string& what,
                   const std::optional<std::string>& receivedAt, const std::string& error);
    void NoteByteRead(uint8_t byte);
    static int64_t IdOf(const CommandRecord* record);
    void NoteSignOfLife();
    void Log(const char* source, const std::string& text, const std::string& at);
    void StoreLog(const char* source, const std::string& text, const std::string& at);
    void StoreDeferredLogs();

    Store& store_;
    ByteLink& link_;
    Console& console_;
    const std::atomic<bool>& stop_;
    SessionSettings settings_;
    DriverHost host_{};
    Placed placed_;
    // Commands the exchange has taken or refused whose end is not yet in the store.
    struct Unrecorded {
        std::string at, errorCode;
    };
    std::map<int64_t, Unrecorded> unrecorded_;
    Win1250ToUtf8 utf8_;
    SessionCounts counts_;
    std::atomic<bool> storeFailed_{false};
    std::atomic<int64_t> lastSignMs_{0};
    bool logFailureShown_ = false;
    LiveState* live_ = nullptr;
    LineQueue* hostLines_ = nullptr;

    bool polled_ = false;  // the last write was the poll byte
    AckHoldBack ack_;
    // Log lines given while an ACK is held are stored after it, so that
    // the ACK waits for the report's commit alone.
    struct DeferredLog {
        const char* source;
        std::string text, at;
    };
    std::vector<DeferredLog> deferredLogs_;
};

}  // namespace pbxhost
