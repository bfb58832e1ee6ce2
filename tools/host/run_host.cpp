/*
 * Carries one run of the host from start to exit status. RunHost opens the store, loads the
 * driver, queues the command files and sets up the chosen link, and returns 1 if one of these
 * fails; only then does it build the session that joins them and start the driver on a thread of
 * its own. The calling thread just waits for the driver to finish. Shutdown then takes the driver,
 * the stdin feeder, the front desk and the simulator in turn, and closes the store last, once its
 * open commands have been counted for the summary.
 */
#include "run_host.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "command_feed.h"
#include "desk_start.h"
#include "driver_library.h"
#include "driver_thread.h"
#include "fd_link.h"
#include "serial_link.h"
#include "store.h"
#include "tcp_link.h"
#if defined(PBXLINK_HOST_WITH_SIM)
#include "simulated_exchange.h"
#endif

namespace pbxhost {

// A waiting count below 0 means it is not known, and its line is left out rather than shown as
// zero. The lines for repeats, restarts, silence and unstored reports appear only when there is
// something to tell.
void PrintSummary(Console& console, const SessionCounts& c, long long waiting, int runs) {
    std::string text = "\nSummary\n";
    text += "  calls charged       " + std::to_string(c.callsCharged) + " (" + std::to_string(c.pulses) + " pulses)\n";
    if (c.callsSentAgain > 0)
        text += "  calls sent again    " + std::to_string(c.callsSentAgain) + " (stored once)\n";
    text += "  wake-up reports     " + std::to_string(c.wakeUps) + "\n";
    text += "  commands done       " + std::to_string(c.commandsDone) + "\n";
    text += "  commands failed     " + std::to_string(c.commandsFailed) + "\n";
    if (waiting >= 0) text += "  commands waiting    " + std::to_string(waiting) + " (kept for the next run)\n";
    // The first start is counted in runs too: 3 runs are 2 restarts.
    if (runs > 1) text += "  driver restarted    " + std::to_string(runs - 1) + " time(s) after a line failure\n";
    if (c.linkDown > 0) text += "  exchange silent     " + std::to_string(c.linkDown) + " time(s)\n";
    if (c.reportsNotStored > 0)
        text += "  NOT STORED          " + std::to_string(c.reportsNotStored) + " report(s): see the messages above\n";
    console.Plain(text);
}

int RunHost(const RunOptions& options, Console& console, std::atomic<bool>& stop) {
    std::string error;
    std::unique_ptr<Store> store = Store::Open(options.database, error);
    if (!store) {
        console.Problem("host: cannot open the database " + options.database + ": " + error);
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
        // Standard input is only noted here and read later, while the driver runs; named files are
        // fed before the link is opened.
        if (file == "-") {
            fromStdin = true;
        } else if (!FeedFile(file, *store, console, fed)) {
            return 1;
        }
    }

    LinkNotice notice = [&console](const std::string& text) { console.Line("link: " + text); };
    // The link pointer owns nothing: the object belongs to ownLink or, in a simulated run, to
    // simulator. Both are declared before the session, so they outlive the reference it keeps.
    std::unique_ptr<ByteLink> ownLink;
    ByteLink* link = nullptr;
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
            tcp->Connect();  // down at start is no reason not to run: it retries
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

    HostSession session(*store, *link, console, stop, options.session);
    std::unique_ptr<FrontDesk> desk;
    if (options.http.enabled()) {
        // The text is taken once and copied into the callback, so a question from the desk does
        // not reach the link while the driver is using it.
        const std::string described = link->Describe();
        DeskLiveSource live = [described] {
            DeskLive state;
            state.running = true;
            state.link = described;
            return state;
        };
        desk = StartFrontDesk(options, *store, console, std::move(live), error);
        if (!desk) {
            console.Problem("host: cannot start the front desk: " + error);
            return 1;
        }
    }
    int runs = 0;
    console.Line("host: driver " + library.path() + ", link " + link->Describe() + ", database " + options.database +
                 ", exchange type " + options.session.exchangeType);
    {
        std::unique_ptr<LineFeeder> feeder;
        if (fromStdin) feeder = std::make_unique<LineFeeder>(STDIN_FILENO, "stdin", *store, console);

        DriverThread driver(library.run(), session, console);
        const auto started = std::chrono::steady_clock::now();
        while (!driver.finished()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The limit only sets the stop flag, and the driver ends when it next asks ShouldStop,
            // so a run can last somewhat longer than asked. A duration of 0 sets no limit.
            if (options.durationSeconds > 0 &&
                std::chrono::steady_clock::now() - started >= std::chrono::seconds(options.durationSeconds))
                stop = true;
        }
        // The feeder is stopped after the driver, and both are gone before the store they use is
        // closed.
        driver.Join();
        if (feeder) feeder->Stop();
        runs = driver.runs();
    }
    if (desk) desk->Stop();
    console.Line("host: the driver has stopped");
#if defined(PBXLINK_HOST_WITH_SIM)
    if (simulator) {
        simulator->Stop();
        console.Plain("\n" + simulator->Summary());
    }
#endif
    // A failed count does not change the exit status; it only drops the line from the summary.
    int64_t waiting = -1;
    if (!store->CountOpenCommands(waiting, error)) waiting = -1;
    PrintSummary(console, session.counts(), waiting, runs);
    store.reset();
    return session.storeFailed() ? 3 : 0;
}

}  // namespace pbxhost
