// What a running host knows of its link and its driver at this moment,
// shared between the driver's thread, the main thread and the web part.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace pbxhost {

enum class LinkCondition {
    kStarting,      // no answer from the exchange yet (or a connection just made)
    kAnswering,     // the exchange answers the polls
    kSilent,        // the driver says the exchange does not answer
    kReconnecting,  // the TCP connection is down (or the line has gone)
    kStopped,       // the host is not driving the link
};

// "starting", "answering", "silent", "reconnecting", "stopped".
const char* LinkConditionName(LinkCondition condition);

// What started a change of the link's condition, for alerts.
enum class LinkEvent { kExchangeSilent, kExchangeAnswering, kConnectionLost, kConnectionMade };
// "exchange-silent", "exchange-answering", "connection-lost", "connection-made".
const char* LinkEventName(LinkEvent event);
// The alert it belongs to: link down (silent, lost) or link up.
bool IsLinkDown(LinkEvent event);

struct LiveSnapshot {
    bool driverRunning = false;
    LinkCondition link = LinkCondition::kStopped;
    std::string linkSince;     // local "YYYY-MM-DD HH:MM:SS" it entered that condition
    std::string linkDetail;    // the link's own words, e.g. "tcp 10.0.0.5:4001: connection lost"
    std::string lastReportAt;  // the last report stored by this run; empty: none yet
    std::string startedAt;     // when the host started; empty: not started
    int driverRuns = 0;        // Run calls so far
    int connectionsMade = 0;   // TCP connections made so far (the first and every reconnect)
};

// Thread-safe. The listeners are called after the change, outside the lock,
// on the thread that made it.
class LiveState {
public:
    // A change of condition, or of whether the driver runs.
    using ChangeListener = std::function<void(const LiveSnapshot& now)>;
    // An event worth an alert (see LinkEvent): not every silent poll, only
    // the step into it.
    using EventListener = std::function<void(LinkEvent event, const LiveSnapshot& now)>;

    void OnChange(ChangeListener listener);
    void OnEvent(EventListener listener);

    void HostStarted(const std::string& at);
    void DriverStarted();  // one call of Run begins
    void DriverStopped(const std::string& at);  // the host has stopped driving the link
    void ExchangeAnswered(const std::string& at);
    void ExchangeSilent(const std::string& at);
    void ConnectionLost(const std::string& at, const std::string& detail);
    void ConnectionMade(const std::string& at, const std::string& detail);
    void ReportStored(const std::string& at);

    // A write the database refused (a report, a log line, an order's end).
    void StoreError() { ++storeErrors_; }
    int64_t storeErrors() const { return storeErrors_.load(); }

    LiveSnapshot Snapshot() const;
    LinkCondition link() const;

private:
    // Enters the condition; returns whether it changed.
    bool Enter(LinkCondition condition, const std::string& at, const std::string& detail);
    void Tell(bool changed, const LinkEvent* event);

    mutable std::mutex mutex_;
    std::atomic<int64_t> storeErrors_{0};
    LiveSnapshot state_;
    ChangeListener onChange_;
    EventListener onEvent_;
};

}  // namespace pbxhost
