#include "app/run_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/heartbeat.h"
#include "app/start_checks.h"
#include "app/service_manager.h"
#include "central/central_station.h"
#include "common/host_time.h"
#include "link/fd_link.h"
#include "link/serial_link.h"
#include "link/tcp_link.h"
#include "link/trace_file.h"
#include "link/traced_link.h"
#include "session/driver_library.h"
#include "session/driver_thread.h"
#include "station/alert_program.h"
#include "station/order_feed.h"
#include "store/retention.h"
#include "store/station_lock.h"
#include "store/store.h"
#if defined(PBXLINK_HOST_WITH_SIM)
#include "link/simulated_exchange.h"
#endif

namespace pbxhost {

void PrintSummary(Console& console, const SessionCounts& c, long long waiting, int runs) {
    std::string text = "\nSummary\n";
    text += "  calls charged       " + std::to_string(c.callsCharged) + " (" + std::to_string(c.pulses) + " pulses)\n";
    if (c.callsSentAgain > 0)
        text += "  calls sent again    " + std::to_string(c.callsSentAgain) + " (stored once)\n";
    text += "  wake-up reports     " + std::to_string(c.wakeUps) + "\n";
    if (c.wakeUpsSentAgain > 0)
        text += "  reports sent again  " + std::to_string(c.wakeUpsSentAgain) + " wake-up report(s) (stored once)\n";
    text += "  commands done       " + std::to_string(c.commandsDone) + "\n";
    text += "  commands failed     " + std::to_string(c.commandsFailed) + "\n";
    if (waiting >= 0) text += "  commands waiting    " + std::to_string(waiting) + " (kept for the next run)\n";
    if (runs > 1) text += "  driver restarted    " + std::to_string(runs - 1) + " time(s) after a line failure\n";
    if (c.linkDown > 0) text += "  exchange silent     " + std::to_string(c.linkDown) + " time(s)\n";
    if (c.reportsNotStored > 0)
        text += "  NOT STORED          " + std::to_string(c.reportsNotStored) + " report(s): see the messages above\n";
    console.Plain(text);
}

namespace {

// Made when missing (its parent must exist); it must take new files.
bool UsableDirectory(const std::string& path, std::string& error) {
    if (mkdir(path.c_str(), 0750) != 0 && errno != EEXIST) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "not a directory";
        return false;
    }
    if (access(path.c_str(), W_OK | X_OK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

int RunHost(const RunOptions& options, Console& console, std::atomic<bool>& stop, const StationHooks& hooks) {
    std::string error;
    if (!CheckBeforeStart(options, error)) {
        console.Problem("host: " + error);
        return 1;
    }
    // Released after the store has closed (see station_lock.h).
    std::unique_ptr<StationLock> lock = StationLock::Take(options.database, error);
    if (!lock) {
        console.Problem("host: cannot use the database " + options.database + ": " + error);
        return 1;
    }
    std::unique_ptr<Store> store = Store::Open(options.database, error);
    if (!store) {
        console.Problem("host: cannot open the database " + options.database + ": " + error);
        return 1;
    }
    std::unique_ptr<Forwarder> central;
    if (!StartCentral(options.central, *store, console, central, error)) {
        console.Problem("host: the central database: " + error);
        return 1;
    }
    DriverLibrary library;
    if (!library.Load(options.library, error)) {
        console.Problem("host: cannot load the driver: " + error);
        return 1;
    }

    FeedCounts fed;
    bool fromStdin = false;
    for (const auto& file : options.commandFiles) {
        if (file == "-") {
            fromStdin = true;
        } else if (!FeedFile(file, *store, console, fed)) {
            return 1;
        }
    }

    // The driver's own trace fails in silence but for a line in its language.
    if (options.session.traceEnabled && access(ProgramDirectory().c_str(), W_OK) != 0) {
        console.Problem("host: --trace: the driver writes its trace beside the program, in " + ProgramDirectory() +
                        ", which cannot be written here (" + std::strerror(errno) +
                        "); --trace-dir DIR has the host write it");
    }
    std::unique_ptr<TraceFile> trace;
    if (!options.traceDirectory.empty()) {
        if (!UsableDirectory(options.traceDirectory, error)) {
            console.Problem("host: the trace directory " + options.traceDirectory + ": " + error);
            return 1;
        }
        trace = std::make_unique<TraceFile>(options.traceDirectory,
                                            [&console](const std::string& text) { console.Problem(text); });
    }

    LiveState live;
    StationStateRow row;
    row.hostPid = static_cast<int64_t>(getpid());
    ServiceManager service;
    live.OnChange([&store, &console, &service, row](const LiveSnapshot& now) mutable {
        row.driverRunning = now.driverRunning;
        row.link = LinkConditionName(now.link);
        row.linkSince = now.linkSince;
        row.linkDetail = now.linkDetail;
        row.startedAt = now.startedAt;
        std::string why;
        if (!store->SaveStationState(row, why)) console.Problem("host: the link's state is not being stored: " + why);
        service.Status("link " + row.link + (row.linkDetail.empty() ? "" : " (" + row.linkDetail + ")"));
    });
    AlertPrograms alerts(options.onLinkDown, options.onLinkUp, console);
    live.OnEvent([&alerts, &console](LinkEvent event, const LiveSnapshot& now) {
        console.Line(std::string("host: link ") + (IsLinkDown(event) ? "down" : "up") + " (" + LinkEventName(event) +
                     ")");
        alerts.Raise(event, now);
    });
    live.HostStarted(IsoNow());
    // The desk binds its port before the link is opened: a port in use
    // ends the start before any connection or alert.
    if (hooks.start && !hooks.start(*store, live, console, error)) {
        console.Problem("host: " + error);
        live.DriverStopped(IsoNow());
        return 1;
    }
    // A link that cannot be opened still stops the desk and says so in the state.
    struct EarlyEnd {
        const StationHooks& hooks;
        LiveState& live;
        bool armed = true;
        ~EarlyEnd() {
            if (!armed) return;
            if (hooks.stop) hooks.stop();
            live.DriverStopped(IsoNow());
        }
    } earlyEnd{hooks, live};

    LinkNotice notice = [&console](const std::string& text) { console.Line("link: " + text); };
    std::unique_ptr<ByteLink> ownLink;
    ByteLink* link = nullptr;
    TcpLink* tcpLink = nullptr;
#if defined(PBXLINK_HOST_WITH_SIM)
    std::unique_ptr<SimulatedExchange> simulator;
#endif
    switch (options.link) {
        case LinkKind::kSerial:
            ownLink = OpenSerial(options.serial, notice, error);
            if (!ownLink) {
                console.Problem("host: " + error);
                return 1;
            }
            link = ownLink.get();
            break;
        case LinkKind::kTcp: {
            auto tcp = std::make_unique<TcpLink>(options.tcp, notice);
            tcpLink = tcp.get();
            ownLink = std::move(tcp);
            link = ownLink.get();
            break;
        }
        case LinkKind::kSimulate:
#if defined(PBXLINK_HOST_WITH_SIM)
            simulator = SimulatedExchange::Start(options.simulator, options.session.exchangeType, console, error);
            if (!simulator) {
                console.Problem("host: cannot start the simulator: " + error);
                return 1;
            }
            link = &simulator->link();
            break;
#else
            console.Problem("host: this build has no simulator; use --serial or --tcp");
            return 1;
#endif
    }

    std::unique_ptr<TracedLink> traced;
    if (trace) {
        traced = std::make_unique<TracedLink>(*link, *trace);
        link = traced.get();
    }

    link->SetConnectionListener([&live](bool up, const std::string& detail) {
        if (up) live.ConnectionMade(IsoNow(), detail);
        else live.ConnectionLost(IsoNow(), detail);
    });
    // Down at the start is no reason not to run: it retries.
    if (tcpLink != nullptr) tcpLink->Connect();

    HostSession session(*store, *link, console, stop, options.session);
    session.SetLiveState(&live);
    int runs = 0;
    console.Line("host: driver " + library.path() + ", link " + link->Describe() + ", database " + options.database +
                 ", exchange type " + options.session.exchangeType);
    Retention retention(options.keepDays, *store, console, options.traceDirectory);
    Heartbeat heartbeat(*store, live, session, service, console, row.hostPid, options.session.readTimeoutMs);
    service.Ready("link " + std::string(LinkConditionName(live.link())));
    {
        std::unique_ptr<LineFeeder> feeder;
        if (fromStdin) feeder = std::make_unique<LineFeeder>(STDIN_FILENO, "stdin", *store, console);

        DriverThread driver(library.run(), session, console);
        using Clock = std::chrono::steady_clock;
        const auto started = Clock::now();
        const auto end = started + std::chrono::seconds(options.durationSeconds);
        // Sleeps until there is something to do: the driver ends, the time
        // is up or the hourly pruning is due.
        for (;;) {
            auto until = std::min(retention.Due(Clock::now()), heartbeat.Due());
            if (options.durationSeconds > 0 && end < until) until = end;
            if (driver.WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()) +
                               std::chrono::milliseconds(1)))
                break;
            if (options.durationSeconds > 0 && Clock::now() >= end) stop = true;
            retention.RunIfDue(Clock::now());
            heartbeat.BeatIfDue(Clock::now());
        }
        service.Stopping();
        driver.Join();
        if (feeder) feeder->Stop();
        runs = driver.runs();
    }
    earlyEnd.armed = false;
    if (hooks.stop) hooks.stop();
    live.DriverStopped(IsoNow());
    console.Line("host: the driver has stopped");
#if defined(PBXLINK_HOST_WITH_SIM)
    if (simulator) {
        simulator->Stop();
        console.Plain("\n" + simulator->Summary());
    }
#endif
    int64_t waiting = -1;
    if (!store->CountOpenCommands(waiting, error)) {
        console.Problem("host: the commands still waiting cannot be counted: " + error);
        waiting = -1;
    }
    PrintSummary(console, session.counts(), waiting, runs);
    alerts.Finish();
    store->OnRecordStored(nullptr);
    central.reset();
    store.reset();
    lock.reset();
    return session.storeFailed() ? 3 : 0;
}

}  // namespace pbxhost
