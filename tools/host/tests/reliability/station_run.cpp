/*
 * Opens the store, wires live state, link and session together, and calls the driver's Run until
 * something ends it. Control comes back through the reads: each one first calls onRead, which
 * queues the orders after a second of virtual time and later sets the stop flag. WatchedLink sits
 * between the session and the model's link and dates the last real traffic, on which the quiet
 * test rests. Console text, counts and refused orders go into the outcome.
 */
#include "reliability/station_run.h"

#include <atomic>
#include <memory>

#include "app/run_host.h"
#include "common/host_time.h"
#include "pbxlink/pbxlink.h"
#include "reliability/model_link.h"
#include "station/live_state.h"
#include "station/order_queue.h"
#include "store/store.h"
#include "support/host_test_support.h"

namespace storagesweep {
namespace {

using pbxhost::Console;
using pbxhost::Store;

// `pbxlink-host queue ORDER --database PATH`: a process of its own, so a
// connection of its own.
bool QueueAsCommand(const std::string& database, const std::string& order, Console& console) {
    std::string error;
    auto store = Store::Open(database, error, pbxhost::StoreAccess::kExisting);
    if (!store) {
        console.Problem("pbxlink-host queue: " + database + ": " + error);
        return false;
    }
    int64_t id = 0;
    if (pbxhost::QueueOrder(*store, order, id, error) == pbxhost::OrderResult::kQueued) return true;
    console.Problem("pbxlink-host queue: cannot queue '" + order + "': " + error);
    return false;
}

// Anything on the line but the idle poll and its answer.
bool Busy(const uint8_t* bytes, size_t count) { return !(count == 1 && bytes[0] == 'T'); }

// Dates the traffic in both directions, so a line that carries only polls counts as quiet. A read
// is judged byte by byte, a write as a whole: a 'T' within a longer write still counts as busy.
class WatchedLink final : public pbxhost::ByteLink {
public:
    WatchedLink(ModelLink& inner, pbxtest::VirtualPlatform& platform) : inner_(inner), platform_(platform) {}
    bool ReadByte(uint8_t& byte, int timeoutMs) override {
        const bool got = inner_.ReadByte(byte, timeoutMs);
        if (got && Busy(&byte, 1)) lastBusyMs = platform_.NowMs();
        return got;
    }
    bool Write(const uint8_t* bytes, size_t count) override {
        if (Busy(bytes, count)) lastBusyMs = platform_.NowMs();
        return inner_.Write(bytes, count);
    }
    std::string Describe() const override { return inner_.Describe(); }
    int64_t lastBusyMs = 0;

private:
    ModelLink& inner_;
    pbxtest::VirtualPlatform& platform_;
};

}  // namespace

StationOutcome RunStation(const StationPlan& plan, pbxsim::ExchangeModel& model, pbxtest::VirtualPlatform& platform) {
    StationOutcome result;
    pbxhost::testing::CapturedConsole captured;
    Console& console = captured.console();
    // Copies the console text as it stands, so it must come after the last message of the run.
    auto finish = [&] {
        result.out = captured.Out();
        result.err = captured.Err();
        return result;
    };

    std::string error;
    std::unique_ptr<Store> store = Store::Open(plan.database, error);
    if (!store) {
        console.Problem("host: cannot open the database " + plan.database + ": " + error);
        result.status = 1;
        // No order was tried, so all are handed back as refused and the caller can give them to a
        // later run.
        result.ordersRefused = plan.orders;
        return finish();
    }

    pbxhost::LiveState live;
    pbxhost::StationStateRow row;
    row.hostPid = 1;
    // The row is the callback's own copy and keeps hostPid from one change to the next. The store
    // is held by reference, so no change may be reported once it is closed.
    live.OnChange([&store, &console, row](const pbxhost::LiveSnapshot& now) mutable {
        row.driverRunning = now.driverRunning;
        row.link = pbxhost::LinkConditionName(now.link);
        row.linkSince = now.linkSince;
        row.linkDetail = now.linkDetail;
        row.startedAt = now.startedAt;
        std::string why;
        if (!store->SaveStationState(row, why)) console.Problem("host: the link's state is not being stored: " + why);
    });
    live.HostStarted(pbxhost::IsoNow());

    ModelLink modelLink(model, platform);
    WatchedLink link(modelLink, platform);
    std::atomic<bool> stop{false};
    pbxhost::SessionSettings settings;
    settings.exchangeType = model.settings().exchangeType;
    settings.readTimeoutMs = 200;
    settings.retryInterval = 5;
    pbxhost::HostSession session(*store, link, console, stop, settings);
    session.SetLiveState(&live);

    const int64_t startMs = platform.NowMs();
    link.lastBusyMs = startMs;
    bool ordersQueued = false;
    modelLink.onRead = [&] {
        const int64_t now = platform.NowMs();
        if (!ordersQueued && now - startMs >= 1000) {
            ordersQueued = true;
            for (const std::string& order : plan.orders)
                if (!QueueAsCommand(plan.database, order, console)) result.ordersRefused.push_back(order);
            // Queueing restarts the quiet time, so the session gets all of quietMs to pick the
            // orders up: queued at 1000 ms with quietMs 3000, the run stops at 4000 ms at the
            // earliest.
            link.lastBusyMs = now;
        }
        if (ordersQueued && model.QueuedReports() == 0 && now - link.lastBusyMs >= plan.quietMs) stop = true;
        if (now - startMs >= plan.limitMs) {
            result.limitReached = true;
            stop = true;
        }
    };

    // As the host does: Run again after a line failure, until the stop.
    int runs = 0;
    // The stop flag is set from onRead, inside Run. The bound of ten ends a driver that keeps
    // returning without a stop.
    while (runs < 10 && !stop.load() && !session.storeFailed()) {
        Run(&session.host());
        ++runs;
    }
    session.RunEnded();
    live.DriverStopped(pbxhost::IsoNow());
    console.Line("host: the driver has stopped");
    int64_t waiting = -1;
    if (!store->CountOpenCommands(waiting, error)) {
        console.Problem("host: the commands still waiting cannot be counted: " + error);
        waiting = -1;
    }
    pbxhost::PrintSummary(console, session.counts(), waiting, runs);
    result.counts = session.counts();
    // The session and the live callback still refer to the store, so nothing after this may make
    // them use it.
    store.reset();
    // Reaching the limit still gives 0 here; it shows only in limitReached.
    result.status = session.storeFailed() ? 3 : 0;
    return finish();
}

}  // namespace storagesweep
