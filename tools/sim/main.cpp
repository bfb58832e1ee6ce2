// pbxlink-sim: a simulated telephone exchange on a pseudo-terminal or a
// loopback TCP port, for trying a host and the driver without the real one.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exchange_model.h"
#include "fd_server.h"
#include "replay_model.h"
#include "serve.h"
#include "sim_options.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop.store(true); }

void Print(const std::string& line) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::printf("%02d:%02d:%02d.%03d %s\n", local.tm_hour, local.tm_min, local.tm_sec, millis, line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pbxsim;
    const ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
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

    std::unique_ptr<ExchangeSide> side;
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
        side = std::move(model);
    }
    ExchangeSide& model = *side;
    if (!parsed.serve.quiet) model.onAccount = Print;

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::thread timer;
    if (parsed.serve.exitAfterSeconds > 0) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<int64_t>(parsed.serve.exitAfterSeconds * 1000));
        timer = std::thread([until] {
            while (!g_stop.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            g_stop.store(true);
        });
    }

    int result = 0;
    bool served = false;  // no ledger after a start that failed
    std::string error;
    if (parsed.serve.tcp) {
        int port = parsed.serve.port;
        int listener = -1;
        if (!ListenTcp(parsed.serve.bind, port, listener, error)) {
            std::fprintf(stderr, "pbxlink-sim: %s\n", error.c_str());
            result = 1;
        } else {
            std::printf("tcp: %s:%d\n", parsed.serve.bind.c_str(), port);
            served = true;
            std::fflush(stdout);
            if (ServeTcp(listener, model, g_stop, Print) != 0) {
                std::fprintf(stderr, "pbxlink-sim: accepting failed: %s\n", std::strerror(errno));
                result = 1;
            }
            ::close(listener);
        }
    } else {
        int master = -1;
        std::string path;
        if (!OpenPseudoTerminal(master, path, error)) {
            std::fprintf(stderr, "pbxlink-sim: %s\n", error.c_str());
            result = 1;
        } else {
            std::printf("pty: %s\n", path.c_str());
            served = true;
            std::fflush(stdout);
            if (ServeFd(master, model, g_stop, LineKind::kPseudoTerminal) != 0) {
                std::fprintf(stderr, "pbxlink-sim: the pseudo-terminal failed: %s\n", std::strerror(errno));
                result = 1;
            }
            ::close(master);
        }
    }

    g_stop.store(true);
    if (timer.joinable()) timer.join();
    if (served) std::fputs(model.Summary().c_str(), stdout);
    std::fflush(stdout);
    return result;
}
