// pbxlink-sim: a simulated telephone exchange on a pseudo-terminal or a
// loopback TCP port, for trying a host and the driver without the real one.
// What differs between operating systems is behind serve.h and shared/local_time.h.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "check_store.h"
#include "exchange_model.h"
#include "ledger_csv.h"
#include "shared/local_time.h"
#include "replay_model.h"
#include "serve.h"
#include "sim_options.h"

namespace {

// Shared by the stop request set up in StopOnRequest, the timer thread, Serve and main, so it has
// to be atomic. Nothing sets it back to false.
std::atomic<bool> g_stop{false};

// Flushed line by line, so a program reading stdout through a pipe sees the account as it happens.
void Print(const std::string& line) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    const std::tm local = pbxclock::LocalTime(seconds);
    std::printf("%02d:%02d:%02d.%03d %s\n", local.tm_hour, local.tm_min, local.tm_sec, millis, line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pbxsim;
    // Recognised as the first argument alone; argv + 2 then drops the program name and the word
    // itself.
    if (argc > 1 && std::strcmp(argv[1], "check-store") == 0)
        return RunCheckStore(std::vector<std::string>(argv + 2, argv + argc));
    const ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    // Looked at before the error: parsing keeps what it set before it failed, so "--help --bogus"
    // prints the usage and returns 0.
    if (parsed.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (parsed.version) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "pbxlink-sim: %s\n", parsed.error.c_str());
        return 2;
    }
    if (!parsed.serve.tcp && !WhyNoPseudoTerminal().empty()) {
        std::fprintf(stderr, "pbxlink-sim: %s\n", WhyNoPseudoTerminal().c_str());
        return 2;
    }

    std::unique_ptr<ExchangeSide> side;
    const ExchangeModel* simulated = nullptr;  // the exchange whose ledger --ledger writes
    if (!parsed.serve.replayFiles.empty()) {
        Recording recording;
        std::string error;
        std::vector<std::string> problems;
        const bool loaded = LoadRecording(parsed.serve.replayFiles, recording, error, problems);
        for (const std::string& problem : problems) std::fprintf(stderr, "pbxlink-sim: %s\n", problem.c_str());
        if (!loaded) {
            std::fprintf(stderr, "pbxlink-sim: %s\n", error.c_str());
            return 1;
        }
        side = std::make_unique<ReplayModel>(std::move(recording));
    } else {
        auto model = std::make_unique<ExchangeModel>(parsed.settings);
        if (!model->SetupError().empty()) {
            std::fprintf(stderr, "pbxlink-sim: %s\n", model->SetupError().c_str());
            return 1;
        }
        for (const std::string& code : parsed.serve.reportCodes) model->QueueCode(code);
        // Taken before the move, which hands over ownership but leaves the object where it is; the
        // pointer stays good as long as side lives.
        simulated = model.get();
        side = std::move(model);
    }
    ExchangeSide& model = *side;
    if (!parsed.serve.quiet) model.onAccount = Print;

    StopOnRequest(g_stop);

    std::thread timer;
    if (parsed.serve.exitAfterSeconds > 0) {
        // Multiplied before the cast, so fractions count: 2.5 seconds become 2500 ms. The steady
        // clock keeps the span right when the system time is changed.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<int64_t>(parsed.serve.exitAfterSeconds * 1000));
        // Sleeps in 20 ms steps rather than once, so the join below does not wait out the full
        // time after an earlier stop.
        timer = std::thread([until] {
            while (!g_stop.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            g_stop.store(true);
        });
    }

    std::string error;
    const ServeEnd end = Serve(
        parsed.serve, model, g_stop,
        [](const std::string& where) {
            std::printf("%s\n", where.c_str());
            std::fflush(stdout);
        },
        Print, error);
    if (end != ServeEnd::kStopped) std::fprintf(stderr, "pbxlink-sim: %s\n", error.c_str());
    // No ledger after a start that failed.
    const bool served = end != ServeEnd::kNotStarted;
    const int result = end == ServeEnd::kStopped ? 0 : 1;

    // Serve can also return on a failure with the flag still false. Setting it ends the timer
    // loop; the join is needed because destroying a joinable thread terminates the program.
    g_stop.store(true);
    if (timer.joinable()) timer.join();
    if (served) std::fputs(model.Summary().c_str(), stdout);
    std::fflush(stdout);
    // simulated is null for a replay, which has no such ledger. The write stands last in the
    // condition, so it is tried only when the rest holds, and its failure turns even a normal stop
    // into exit status 1.
    if (served && simulated != nullptr && !parsed.serve.ledgerCsv.empty() &&
        !WriteLedgerCsv(parsed.serve.ledgerCsv, simulated->ledger(), simulated->settings().exchangeType, error)) {
        std::fprintf(stderr, "pbxlink-sim: %s\n", error.c_str());
        return 1;
    }
    return result;
}
