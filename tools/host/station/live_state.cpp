/*
 * Keeps the condition of the link and the driver under one mutex and tells the listeners of
 * changes. A method that reports a change updates state_ under the lock, mostly through Enter,
 * releases it and calls Tell, which locks again to copy the listeners and the state and then calls
 * out unlocked. The condition already held decides what a new report may do: some are ignored, and
 * repeated ones raise no second alert for silence or a lost connection.
 */
#include "station/live_state.h"

namespace pbxhost {

const char* LinkConditionName(LinkCondition condition) {
    switch (condition) {
        case LinkCondition::kStarting: return "starting";
        case LinkCondition::kAnswering: return "answering";
        case LinkCondition::kSilent: return "silent";
        case LinkCondition::kReconnecting: return "reconnecting";
        case LinkCondition::kStopped: return "stopped";
    }
    return "stopped";
}

const char* LinkEventName(LinkEvent event) {
    switch (event) {
        case LinkEvent::kExchangeSilent: return "exchange-silent";
        case LinkEvent::kExchangeAnswering: return "exchange-answering";
        case LinkEvent::kConnectionLost: return "connection-lost";
        case LinkEvent::kConnectionMade: return "connection-made";
    }
    return "";
}

// Decides which of the two alert commands Raise runs; a new event counts as up unless it is added
// here.
bool IsLinkDown(LinkEvent event) {
    return event == LinkEvent::kExchangeSilent || event == LinkEvent::kConnectionLost;
}

void LiveState::OnChange(ChangeListener listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    onChange_ = std::move(listener);
}

void LiveState::OnEvent(EventListener listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    onEvent_ = std::move(listener);
}

// The caller holds mutex_. Entering the present condition again changes nothing, so linkSince
// stays at the first entry: silent at 10:00 and again at 10:05 still says 10:00.
bool LiveState::Enter(LinkCondition condition, const std::string& at, const std::string& detail) {
    if (state_.link == condition) return false;
    state_.link = condition;
    state_.linkSince = at;
    state_.linkDetail = detail;
    return true;
}

void LiveState::Tell(bool changed, const LinkEvent* event) {
    // Copies are called, without the lock, so that a listener may itself call Snapshot or
    // OnChange; mutex_ is not recursive and would deadlock if held.
    ChangeListener onChange;
    EventListener onEvent;
    LiveSnapshot now;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        onChange = onChange_;
        onEvent = onEvent_;
        now = state_;
    }
    if (changed && onChange) onChange(now);
    if (event != nullptr && onEvent) onEvent(*event, now);
}

void LiveState::HostStarted(const std::string& at) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.startedAt = at;
        Enter(LinkCondition::kStarting, at, "");
    }
    Tell(true, nullptr);
}

void LiveState::DriverStarted() {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++state_.driverRuns;
        // A further run without DriverStopped in between raises driverRuns but does not call the
        // listener.
        changed = !state_.driverRunning;
        state_.driverRunning = true;
    }
    Tell(changed, nullptr);
}

void LiveState::DriverStopped(const std::string& at) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_.driverRunning = false;
        // No event goes with this, so a stop runs no alert command. From here ExchangeAnswered and
        // ExchangeSilent are ignored until HostStarted or a connection event enters another
        // condition.
        Enter(LinkCondition::kStopped, at, "");
    }
    Tell(true, nullptr);
}

void LiveState::ExchangeAnswered(const std::string& at) {
    bool changed, resumed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_.link == LinkCondition::kAnswering || state_.link == LinkCondition::kStopped) return;
        // Read before Enter overwrites it. Only a return from silence is an event; the first
        // answer after a start or a new connection is not.
        resumed = state_.link == LinkCondition::kSilent;
        changed = Enter(LinkCondition::kAnswering, at, "");
    }
    const LinkEvent event = LinkEvent::kExchangeAnswering;
    Tell(changed, resumed ? &event : nullptr);
}

void LiveState::ExchangeSilent(const std::string& at) {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A connection that is down explains the silence better.
        if (state_.link == LinkCondition::kReconnecting || state_.link == LinkCondition::kStopped) return;
        // False while the silence lasts, so repeated reports give one event.
        changed = Enter(LinkCondition::kSilent, at, "the exchange does not answer");
    }
    const LinkEvent event = LinkEvent::kExchangeSilent;
    Tell(changed, changed ? &event : nullptr);
}

void LiveState::ConnectionLost(const std::string& at, const std::string& detail) {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        changed = Enter(LinkCondition::kReconnecting, at, detail);
    }
    const LinkEvent event = LinkEvent::kConnectionLost;
    Tell(changed, changed ? &event : nullptr);
}

void LiveState::ConnectionMade(const std::string& at, const std::string& detail) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Enter(LinkCondition::kStarting, at, detail);
        ++state_.connectionsMade;
        // Set here as well because Enter does nothing when the link is already starting, as at the
        // first connection after HostStarted.
        state_.linkSince = at;
        state_.linkDetail = detail;
    }
    const LinkEvent event = LinkEvent::kConnectionMade;
    Tell(true, &event);
}

void LiveState::ReportStored(const std::string& at) {
    std::lock_guard<std::mutex> lock(mutex_);
    // No listener is called for a report; the new time is seen at the next Snapshot.
    state_.lastReportAt = at;
}

LinkCondition LiveState::link() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.link;
}

LiveSnapshot LiveState::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

}  // namespace pbxhost
