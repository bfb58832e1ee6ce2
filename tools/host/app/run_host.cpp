/*
 * Runs the host from start to exit: RunHost builds a HostRun, takes it through its start phases in
 * a fixed order, and stops at the first that fails, with that phase's exit status. The later
 * phases lean on what the earlier ones left in the members: store, driver library, live state,
 * link. Once they succeed, RunUntilStopped lets the driver's thread work on the session while the
 * calling thread does the timed chores, and Summarise then takes things down in order and picks
 * the exit status. The stop flag is shared with the caller and the session.
 */
#include "app/run_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/exit_status.h"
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

// A negative waiting means the count is not known and leaves its line out, while 0 is still
// printed. The first run is no restart, so runs = 3 prints "2 time(s)" and runs = 1 prints
// nothing.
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
    // An existing path passes here even when it is a plain file, so the stat below has to tell the
    // two apart.
    if (mkdir(path.c_str(), 0750) != 0 && errno != EEXIST) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "not a directory";
        return false;
    }
    // Making a file in a directory takes search permission as well as write permission.
    if (access(path.c_str(), W_OK | X_OK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// One run's state, built phase by phase; its members are in the order the
// phases make them, so that they go in the reverse order.
class HostRun {
public:
    // Lines are queued from here on, long before there is a session to store them, so those of the
    // start phases can reach the log table too. The options, console, flag and hooks are held by
    // reference and must outlive the run.
    HostRun(const RunOptions& options, Console& console, std::atomic<bool>& stop, const StationHooks& hooks)
        : options_(options), console_(console), stop_(stop), hooks_(hooks) {
        console_.KeepIn(&hostLines_);
    }
    HostRun(const HostRun&) = delete;
    HostRun& operator=(const HostRun&) = delete;
    ~HostRun() {
        // The console outlives this object and must not keep a pointer to its queue.
        console_.KeepIn(nullptr);
        // A run that ended before its loop (a link that cannot be opened)
        // still stops what was started beside it and says so in the state.
        if (!besideStarted_) return;
        if (hooks_.stop) hooks_.stop();
        // This may write the state row through the handler set in WireLiveState; the members are
        // still whole while the destructor's body runs, so the store is open.
        live_.DriverStopped(IsoNow());
    }

    bool Check();
    bool OpenStore();
    bool StartCentral();
    bool LoadDriver();
    bool FeedCommands();
    bool OpenTrace();
    bool WireLiveState();
    bool OpenLink();
    void RunUntilStopped();
    int Summarise();

private:
    // Returns false in every case, so that a phase can end in "check || Fail(...)": the message is
    // printed and the phase fails in one expression.
    bool Fail(const std::string& text) {
        console_.Problem(text);
        return false;
    }
    // What no restart mends (exit_status.h).
    bool Refuse(const std::string& text) {
        status_ = kExitRefused;
        return Fail(text);
    }

public:
    // Why the run could not start, when a phase failed.
    int status() const { return status_; }

private:
    // Stands unless a phase sets kExitRefused, so a plain Fail reports a start that may work at
    // another try.
    int status_ = kExitCouldNotStart;

    const RunOptions& options_;
    Console& console_;
    std::atomic<bool>& stop_;
    const StationHooks& hooks_;
    // The host's own lines for the log table, which the session stores.
    LineQueue hostLines_;
    std::string error_;
    // Released after the store has closed (see station_lock.h).
    std::unique_ptr<StationLock> lock_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<Forwarder> central_;
    DriverLibrary library_;
    FeedCounts fed_;
    bool fromStdin_ = false;
    std::unique_ptr<TraceFile> trace_;
    LiveState live_;
    StationStateRow row_;
    ServiceManager service_;
    std::unique_ptr<AlertPrograms> alerts_;
    bool besideStarted_ = false;
    std::unique_ptr<ByteLink> ownLink_;
    ByteLink* link_ = nullptr;
    TcpLink* tcpLink_ = nullptr;
#if defined(PBXLINK_HOST_WITH_SIM)
    std::unique_ptr<SimulatedExchange> simulator_;
#endif
    // Refers to both the link and trace_, and so is declared after them and destroyed before them.
    std::unique_ptr<TracedLink> traced_;
    std::unique_ptr<HostSession> session_;
    int runs_ = 0;
};

bool HostRun::Check() { return CheckBeforeStart(options_, error_) || Refuse("host: " + error_); }

bool HostRun::OpenStore() {
    // The lock comes before the store is opened, so a database that another holder has locked is
    // not touched.
    lock_ = StationLock::Take(options_.database, error_);
    if (!lock_) return Fail("host: cannot use the database " + options_.database + ": " + error_);
    store_ = Store::Open(options_.database, error_);
    return store_ || Fail("host: cannot open the database " + options_.database + ": " + error_);
}

bool HostRun::StartCentral() {
    bool refused = false;
    // The qualified name is needed: inside the class, StartCentral alone would find this method.
    // The refused flag decides whether the failure counts as one that a restart cannot mend.
    if (pbxhost::StartCentral(options_.central, *store_, console_, central_, refused, error_)) return true;
    const std::string text = "host: the central database: " + error_;
    return refused ? Refuse(text) : Fail(text);
}

bool HostRun::LoadDriver() {
    return library_.Load(options_.library, error_) || Refuse("host: cannot load the driver: " + error_);
}

bool HostRun::FeedCommands() {
    for (const auto& file : options_.commandFiles) {
        // Standard input is only noted here and is read by a LineFeeder while the host runs; named
        // files are fed now, before the link is opened. Files ahead of a failing one have already
        // been fed by then.
        if (file == "-") fromStdin_ = true;
        else if (!FeedFile(file, *store_, console_, fed_)) {
            status_ = kExitRefused;  // FeedFile has said why
            return false;
        }
    }
    return true;
}

bool HostRun::OpenTrace() {
    // The driver's own trace fails in silence but for a line in its language.
    if (options_.session.traceEnabled && access(ProgramDirectory().c_str(), W_OK) != 0) {
        // Only a message: the run goes on without the driver's trace.
        console_.Problem("host: --trace: the driver writes its trace beside the program, in " + ProgramDirectory() +
                         ", which cannot be written here (" + std::strerror(errno) +
                         "); --trace-dir DIR has the host write it");
    }
    if (options_.traceDirectory.empty()) return true;
    if (!UsableDirectory(options_.traceDirectory, error_))
        return Refuse("host: the trace directory " + options_.traceDirectory + ": " + error_);
    Console& console = console_;
    trace_ = std::make_unique<TraceFile>(options_.traceDirectory,
                                         [&console](const std::string& text) { console.Problem(text); });
    return true;
}

bool HostRun::WireLiveState() {
    row_.hostPid = static_cast<int64_t>(getpid());
    // The handler works on its own copy of row_, which already holds the process id, so that must
    // be set before this line. A row that cannot be stored is reported and does not stop the run.
    live_.OnChange([this, row = row_](const LiveSnapshot& now) mutable {
        row.driverRunning = now.driverRunning;
        row.link = LinkConditionName(now.link);
        row.linkSince = now.linkSince;
        row.linkDetail = now.linkDetail;
        row.startedAt = now.startedAt;
        std::string why;
        if (!store_->SaveStationState(row, why)) console_.Problem("host: the link's state is not being stored: " + why);
        service_.Status("link " + row.link + (row.linkDetail.empty() ? "" : " (" + row.linkDetail + ")"));
    });
    alerts_ = std::make_unique<AlertPrograms>(options_.onLinkDown, options_.onLinkUp, console_);
    live_.OnEvent([this](LinkEvent event, const LiveSnapshot& now) {
        const std::string line = std::string("host: link ") + (IsLinkDown(event) ? "down" : "up") + " (" +
                                 LinkEventName(event) + ")";
        if (IsLinkDown(event)) console_.Warning(line);
        else console_.Line(line);
        alerts_->Raise(event, now);
    });
    // Both handlers are in place before this first report, so neither can miss it.
    live_.HostStarted(IsoNow());
    // The desk binds its port before the link is opened: a port in use
    // ends the start before any connection or alert.
    if (hooks_.start && !hooks_.start(*store_, live_, console_, error_)) {
        // The start has been reported already, so the stop is reported here. besideStarted_ is
        // still false, which keeps the destructor from doing it again or calling hooks_.stop for a
        // hook that failed.
        live_.DriverStopped(IsoNow());
        return Fail("host: " + error_);
    }
    besideStarted_ = true;
    return true;
}

bool HostRun::OpenLink() {
    Console& console = console_;
    LinkNotice notice = [&console](const std::string& text) { console.Line("link: " + text); };
    // Each case that goes on leaves link_ pointing at the link to use. A serial port that cannot
    // be opened ends the start; a TCP link is only made here and connects further down.
    switch (options_.link) {
        case LinkKind::kSerial:
            ownLink_ = OpenSerial(options_.serial, notice, error_);
            if (!ownLink_) return Fail("host: " + error_);
            link_ = ownLink_.get();
            break;
        case LinkKind::kTcp: {
            auto tcp = std::make_unique<TcpLink>(options_.tcp, notice);
            tcpLink_ = tcp.get();
            ownLink_ = std::move(tcp);
            link_ = ownLink_.get();
            break;
        }
        case LinkKind::kSimulate:
#if defined(PBXLINK_HOST_WITH_SIM)
            simulator_ = SimulatedExchange::Start(options_.simulator, options_.session.exchangeType, console_, error_);
            if (!simulator_) return Fail("host: cannot start the simulator: " + error_);
            // The simulator owns this link, so ownLink_ stays empty.
            link_ = &simulator_->link();
            break;
#else
            return Refuse("host: this build has no simulator; use --serial or --tcp");
#endif
    }
    if (trace_) {
        // From here the session and the listener see the wrapper in place of the bare link;
        // tcpLink_ still points at the inner one for Connect.
        traced_ = std::make_unique<TracedLink>(*link_, *trace_);
        link_ = traced_.get();
    }
    LiveState& live = live_;
    // Set before Connect, or the first connection could go unreported.
    link_->SetConnectionListener([&live](bool up, const std::string& detail) {
        if (up) live.ConnectionMade(IsoNow(), detail);
        else live.ConnectionLost(IsoNow(), detail);
    });
    // Down at the start is no reason not to run: it retries.
    if (tcpLink_ != nullptr) tcpLink_->Connect();
    return true;
}

void HostRun::RunUntilStopped() {
    session_ = std::make_unique<HostSession>(*store_, *link_, console_, stop_, options_.session);
    session_->SetLiveState(&live_);
    session_->SetHostLines(&hostLines_);
    console_.Line("host: driver " + library_.path() + ", link " + link_->Describe() + ", database " +
                  options_.database + ", exchange type " + options_.session.exchangeType);
    Retention retention(options_.keepDays, *store_, console_, options_.traceDirectory);
    Heartbeat heartbeat(*store_, live_, *session_, service_, console_, row_.hostPid, options_.session.readTimeoutMs);
    service_.Ready("link " + std::string(LinkConditionName(live_.link())));
    std::unique_ptr<LineFeeder> feeder;
    if (fromStdin_) feeder = std::make_unique<LineFeeder>(STDIN_FILENO, "stdin", *store_, console_);

    // Made after the session, heartbeat and feeder, so that what the driver's thread may use
    // exists before it.
    DriverThread driver(library_.run(), *session_, console_);
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(options_.durationSeconds);
    // Sleeps until there is something to do: the driver ends, the time is
    // up, the heartbeat (the state's row, the watchdog) or the hourly
    // pruning is due.
    for (;;) {
        auto until = std::min(retention.Due(Clock::now()), heartbeat.Due());
        if (options_.durationSeconds > 0 && end < until) until = end;
        // The cast drops the fraction of a millisecond, and the added one makes up for it: with
        // 250.7 ms left the wait is 251 ms, not 250, which would wake just short of the due time.
        if (driver.WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()) +
                           std::chrono::milliseconds(1)))
            break;
        // Raising the flag does not leave the loop; only the driver's end does. A duration of 0
        // sets no limit.
        if (options_.durationSeconds > 0 && Clock::now() >= end) stop_ = true;
        retention.RunIfDue(Clock::now());
        heartbeat.BeatIfDue(Clock::now());
    }
    service_.Stopping();
    driver.Join();
    if (feeder) feeder->Stop();
    // Read after Join, when the count can no longer change.
    runs_ = driver.runs();
}

int HostRun::Summarise() {
    // Cleared first, so that the destructor does not stop things a second time, when the store is
    // already closed.
    besideStarted_ = false;
    if (hooks_.stop) hooks_.stop();
    live_.DriverStopped(IsoNow());
    console_.Line("host: the driver has stopped");
#if defined(PBXLINK_HOST_WITH_SIM)
    if (simulator_) {
        simulator_->Stop();
        console_.Plain("\n" + simulator_->Summary());
    }
#endif
    int64_t waiting = -1;
    if (!store_->CountOpenCommands(waiting, error_)) {
        console_.Problem("host: the commands still waiting cannot be counted: " + error_);
        // Set again in case the failed call wrote to it; PrintSummary then leaves the line out.
        waiting = -1;
    }
    PrintSummary(console_, session_->counts(), waiting, runs_);
    alerts_->Finish();
    // The driver's thread has ended: what is left is stored from here.
    session_->StoreHostLines(LineQueue::kMost + 1);
    // The callback goes before central_, and the store before its lock, so that nobody else can
    // take the database while it is still open here.
    store_->OnRecordStored(nullptr);
    central_.reset();
    store_.reset();
    lock_.reset();
    return session_->storeFailed() ? kExitStoreFailed : kExitStopped;
}

}  // namespace

// A driver that cannot be loaded, for example, skips the phases after it and returns kExitRefused,
// while the destructor releases the store and then the lock. If OpenLink fails, the destructor
// also calls hooks_.stop and reports the stop.
int RunHost(const RunOptions& options, Console& console, std::atomic<bool>& stop, const StationHooks& hooks) {
    HostRun run(options, console, stop, hooks);
    if (!run.Check() || !run.OpenStore() || !run.StartCentral() || !run.LoadDriver() || !run.FeedCommands() ||
        !run.OpenTrace() || !run.WireLiveState() || !run.OpenLink())
        return run.status();
    run.RunUntilStopped();
    return run.Summarise();
}

}  // namespace pbxhost
