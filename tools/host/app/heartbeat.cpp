#include "app/heartbeat.h"

#include <algorithm>

#include "app/heap.h"

namespace pbxhost {
namespace {

// Often enough for updated_at to say the host lives, seldom enough to cost
// nothing worth measuring.
constexpr std::chrono::seconds kInterval(15);
// The driver gives a sign at every turn and every read; between two signs
// come at most a read's wait and a report's commit, which may wait 5 s for
// the database.
constexpr std::chrono::seconds kReadMargin(10);

}  // namespace

Heartbeat::Heartbeat(Store& store, const LiveState& live, const HostSession& session, ServiceManager& service,
                     Console& console, int64_t hostPid, int readTimeoutMs)
    : store_(store),
      live_(live),
      session_(session),
      service_(service),
      console_(console),
      hostPid_(hostPid),
      interval_(kInterval),
      hungAfter_(std::chrono::milliseconds(readTimeoutMs) + kReadMargin),
      started_(Clock::now()),
      next_(started_ + kInterval) {
    // systemd wants a ping at least every half of its interval.
    if (service_.watchdog().count() > 0) {
        interval_ = std::min<Clock::duration>(interval_, service_.watchdog() / 2);
        next_ = started_ + interval_;
    }
}

void Heartbeat::BeatIfDue(Clock::time_point now) {
    if (now < next_) return;
    next_ = now + interval_;
    const LiveSnapshot snapshot = live_.Snapshot();
    StationStateRow row;
    row.driverRunning = snapshot.driverRunning;
    row.link = LinkConditionName(snapshot.link);
    row.linkSince = snapshot.linkSince;
    row.linkDetail = snapshot.linkDetail;
    row.hostPid = hostPid_;
    row.startedAt = snapshot.startedAt;
    std::string why;
    if (!store_.SaveStationState(row, why)) console_.Problem("host: the link's state is not being stored: " + why);
    ReturnFreeHeapPages();

    // A driver that never asked counts from the start.
    const int64_t signMs = session_.lastSignMs();
    const auto sign = signMs != 0 ? Clock::time_point(std::chrono::milliseconds(signMs)) : started_;
    if (now - sign < hungAfter_) {
        service_.Alive();
        hungShown_ = false;
    } else if (!hungShown_) {
        console_.Problem("host: the driver has given no sign of life for " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - sign).count()) +
                         " s; the watchdog is no longer fed");
        hungShown_ = true;
    }
}

}  // namespace pbxhost
