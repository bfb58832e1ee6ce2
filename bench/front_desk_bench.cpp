// pbxlink_front_desk_bench: how fast the front desk answers with 100,000
// call records in the database (goal: the main page and the API within
// 50 ms). Each figure is the wall time of one request over a kept-alive
// loopback connection, as a browser or a script sees it.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_calls.h"
#include "common/console.h"
#include "common/host_time.h"
#include "station/live_state.h"
#include "store/store.h"
#include "web/front_desk.h"

namespace {

// Keep this a multiple of kDays: Fill takes kCalls / kDays as one day's share, and a remainder
// would spill into a day after the last, in the future.
constexpr int kCalls = 100000;
constexpr int kDays = 100;  // 1,000 calls a day, the last day today

// Everything one run needs, from the database to the client. It is never deleted, so main stops
// the desk, closes the store and removes the directory itself.
struct Station {
    std::string dir, db;
    std::unique_ptr<pbxhost::Store> store;
    pbxhost::LiveState live;
    pbxhost::Console console{stdout, stderr};
    std::unique_ptr<pbxhost::FrontDesk> desk;
    std::unique_ptr<httplib::Client> client;
    std::string month;
};

// Succeeds only when the store reports all kCalls calls added and then takes the orders; if the
// calls fall short, the orders are not tried.
bool Fill(pbxhost::Store& store, std::string& error) {
    const auto now = std::chrono::system_clock::now();
    int i = 0;
    int64_t added = 0;
    const bool called = store.ImportCalls(
        [&](pbxhost::Store::ImportedCall& call) {
            if (i == kCalls) return false;
            // Spread over the days, later ones at later seconds of the day.
            const auto at = now - std::chrono::hours(24) * (kDays - 1 - i / (kCalls / kDays)) -
                            std::chrono::seconds(86399 - (i % (kCalls / kDays)) * 86);
            // Call 0 lies 99 days and 86,399 s before now, call 999 lies 99 days and 485 s before,
            // and call 99,999 only 485 s. Steps of 86 s leave room for 1,005 calls a day; with
            // more, the offset turns negative and the days overlap.
            const time_t t = std::chrono::system_clock::to_time_t(at);
            bench::MakeCall(call, t, i, 120);
            ++i;
            return true;
        },
        added, error);
    std::vector<pbxhost::Store::ImportedOrder> orders(500);
    for (size_t n = 0; n < orders.size(); ++n) {
        orders[n].order.kind = pbxhost::OrderKind::kWake;
        // Extensions run 101 to 219, then 100, and repeat, so the 500 orders share 120 extensions.
        orders[n].order.extension = std::to_string(100 + (n + 1) % 120);
        orders[n].order.hour = 7;
        orders[n].order.minute = 30;
        orders[n].state = "done";
        orders[n].queuedAt = "2024-01-01 00:00:00";
    }
    return called && added == kCalls && store.ImportOrders(orders, error);
}

// Built once, by the first caller. Request calls this ahead of its timed loop, so filling the
// database is in no figure.
Station& TheStation() {
    static Station* station = [] {
        auto* s = new Station;
        // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char pattern[] = "/tmp/pbxlink-desk-bench-XXXXXX";
        s->dir = mkdtemp(pattern);
        s->db = s->dir + "/host.db";
        std::string error;
        // Filled by a store of its own, closed before the desk's station
        // opens the database, as a host finds one made before it.
        auto filler = pbxhost::Store::Open(s->db, error);
        const bool filled = filler && Fill(*filler, error);
        filler.reset();
        if (filled) s->store = pbxhost::Store::Open(s->db, error);
        // The store stays null when the fill fails as well as when the second open does, so one
        // test covers both.
        if (!s->store) {
            std::fprintf(stderr, "cannot fill the database: %s\n", error.c_str());
            std::exit(1);
        }
        // No driver runs here; the live state is set by hand to that of a started host whose
        // exchange has answered.
        s->live.HostStarted(pbxhost::IsoNow());
        s->live.DriverStarted();
        s->live.ExchangeAnswered(pbxhost::IsoNow());
        pbxhost::DeskSettings settings;
        settings.where.address = "127.0.0.1";
        // Port 0 lets the system pick a free one, so the client can be made only after Start, from
        // desk->port().
        settings.where.port = 0;
        settings.database = s->db;
        settings.burst = settings.perSecond = 1e9;  // the bench is one client asking as fast as it can
        s->desk = std::make_unique<pbxhost::FrontDesk>(settings, *s->store, s->live, s->console);
        if (!s->desk->Start(error)) {
            std::fprintf(stderr, "cannot start the desk: %s\n", error.c_str());
            std::exit(1);
        }
        s->client = std::make_unique<httplib::Client>("127.0.0.1", s->desk->port());
        s->client->set_keep_alive(true);
        // Otherwise a small write could wait for an earlier one to be acknowledged, and the wait
        // would count as the desk's time.
        s->client->set_tcp_nodelay(true);
        s->month = pbxhost::IsoNow().substr(0, 7);
        return s;
    }();
    return *station;
}

// The path "MONTH" stands for the main page with the station's month in its query; other paths are
// sent as they are.
void Request(benchmark::State& state, const std::string& path) {
    Station& s = TheStation();
    const std::string target = path == "MONTH" ? "/?month=" + s.month : path;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto result = s.client->Get(target);
        const auto took = std::chrono::steady_clock::now() - started;
        // Checked after the clock has stopped. A failure ends this run, since a quick error answer
        // would pass for a fast page.
        if (!result || result->status != 200) {
            state.SkipWithError("the request failed");
            return;
        }
        bytes = result->body.size();
        // UseManualTime makes this the reported time, so each iteration has to set it, in seconds.
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The lambda holds its own copy of path, as it runs long after this call returns. Each repetition
// averages 30 requests, and the aggregates are taken over the three averages.
void Register(const char* name, const std::string& path) {
    benchmark::RegisterBenchmark(name, [path](benchmark::State& st) { Request(st, path); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(30)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    Register("page/today", "/");
    Register("page/this_month", "MONTH");
    Register("page/refresh", "/live");
    Register("api/status", "/api/status");
    Register("api/calls_today", "/api/calls");
    Register("api/calls_month_500", "/api/calls?month=" + pbxhost::IsoNow().substr(0, 7) + "&limit=500");
    Register("api/orders", "/api/orders");
    Register("api/wakeups", "/api/wakeups");
    Register("csv/today", "/calls.csv");
    std::printf("%d call records over %d days; goal: the main page and the API within 50 ms\n", kCalls, kDays);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Station& s = TheStation();
    // The desk was given the store, so it stops first; the store then closes before its files are
    // removed.
    s.desk->Stop();
    s.store.reset();
    std::filesystem::remove_all(s.dir);
    return 0;
}
