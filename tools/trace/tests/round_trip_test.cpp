// The real driver, loaded by the reference host as any host loads it,
// traces a session against the simulator with faults on. pbxlink-trace reads
// that trace back into the reports, refusals and commands of the
// simulator's ledger, and the trace replayed with pbxlink-sim --replay gives
// a second host the same call records. Every tool runs as a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using simtest::ChildProcess;

constexpr char kOrders[] = "wake 1205 07:45\nclass 102 31\ncancel 101 06:30\nclass 103 0\nwake 101 06:15\n";

// A directory with a copy of the host program, so that its trace lands there.
struct HostDirectory {
    HostDirectory() {
        char name[] = "/tmp/pbxlink-round-trip-XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        path = name;
        fs::copy_file(PBXLINK_HOST_COMMAND, path + "/pbxlink-host");
        std::ofstream(path + "/orders.txt") << kOrders;
    }
    ~HostDirectory() {
        if (!path.empty() && !getenv("ROUND_TRIP_KEEP")) fs::remove_all(path);
    }
    // Runs the host against 127.0.0.1:port for seconds; its exit status.
    int RunHost(int port, int seconds, bool trace, std::string& out) {
        std::vector<std::string> args = {"--tcp", "127.0.0.1:" + std::to_string(port), "--library",
                                         PBXLINK_LIBRARY_PATH, "--database", path + "/host.db", "--commands",
                                         path + "/orders.txt", "--duration", std::to_string(seconds),
                                         "--read-timeout", "300", "--retry-interval", "1"};
        if (trace) args.push_back("--trace");
        ChildProcess host(path + "/pbxlink-host", args, path);
        const int status = host.Wait((seconds + 30) * 1000);
        out = host.Output() + host.Errors();
        return status;
    }
    std::string TraceFile() const {
        for (const auto& entry : fs::directory_iterator(path))
            if (entry.path().filename().string().rfind("PKT_", 0) == 0) return entry.path().string();
        return "";
    }
    // The call records stored, as the host exports them, without the row and
    // the moment of receipt: start, extension, number, seconds, pulses.
    std::vector<std::string> StoredCalls() const {
        ChildProcess exporter(path + "/pbxlink-host", {"export", "--database", path + "/host.db"}, path);
        exporter.Wait(30000);
        std::vector<std::string> rows;
        std::istringstream lines(exporter.Output());
        std::string line;
        std::getline(lines, line);  // the header
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // id,call_start,received_at,calling_extension,dialled_number,duration_seconds,pulses
            std::vector<std::string> f;
            std::stringstream fields(line);
            std::string field;
            while (std::getline(fields, field, ',')) f.push_back(field);
            if (f.size() == 7) rows.push_back(f[1] + "," + f[3] + "," + f[4] + "," + f[5] + "," + f[6]);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::string path;
};

int PortOf(ChildProcess& sim) {
    const std::string first = sim.FirstLine(15000);
    if (first.rfind("tcp: 127.0.0.1:", 0) != 0) return -1;
    return std::stoi(first.substr(first.rfind(':') + 1));
}

int Number(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? std::stoi(m[1]) : -1;
}

// "00 3, 40 1": the counts by code of a summary line's parentheses.
std::map<std::string, int> ByCode(const std::string& text, const std::string& head) {
    std::map<std::string, int> counts;
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(head + R"(: \d+ \(([^)]*)\))"))) return counts;
    const std::string list = m[1];
    const std::regex item(R"((\d\d) (\d+))");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator(); ++it)
        counts[(*it)[1]] = std::stoi((*it)[2]);
    return counts;
}

TEST(RoundTrip, TraceReadsBackIntoTheLedgerAndReplaysIntoTheSameCalls) {
    // --- a session with faults on, traced by the driver
    HostDirectory first;
    ASSERT_FALSE(first.path.empty());
    ChildProcess sim(PBXLINK_SIM_COMMAND,
                     {"--tcp", "0", "--calls", "2", "--call-every", "2000", "--call-limit", "5", "--call-types", "aab7",
                      "--wakeup-at-once",
                      "--barring-classes", "0", "--max-resends", "20", "--fault", "bad-bcc=0.15", "--fault",
                      "corrupt=0.1", "--fault", "noise=0.2", "--fault", "cut-short=0.15", "--fault", "no-answer=0.1",
                      "--fault", "nak-enq=0.2", "--fault", "nak-command=0.2", "--fault-seed", "7", "--quiet",
                      "--exit-after", "120"});
    const int port = PortOf(sim);
    ASSERT_GT(port, 0);
    std::string hostOut;
    ASSERT_EQ(first.RunHost(port, 26, true, hostOut), 0) << hostOut;
    ASSERT_EQ(sim.Terminate(), 0);
    const std::string ledger = sim.Output();
    // The session ran until every report went through, so the recording
    // holds each one's whole story, refusals included.
    ASSERT_NE(ledger.find(", not delivered yet 0)"), std::string::npos) << ledger;
    const std::string trace = first.TraceFile();
    ASSERT_FALSE(trace.empty()) << "the driver wrote no trace";

    // --- the trace read back
    ChildProcess reader(PBXLINK_TRACE_COMMAND, {trace});
    ASSERT_EQ(reader.Wait(), 0) << reader.Errors();
    const std::string read = reader.Output();
    SCOPED_TRACE("ledger:\n" + ledger + "\ntrace:\n" + read);

    // Every report frame the exchange sent, each refusal and each delivery.
    int sends = 0, refusals = 0, faults = 0;
    std::map<std::string, int> delivered;
    const std::regex report(R"(  #\d+ (\d\d) +\S+ +sent (\d+), refused (\d+): (\w+))");
    for (auto it = std::sregex_iterator(ledger.begin(), ledger.end(), report); it != std::sregex_iterator(); ++it) {
        sends += std::stoi((*it)[2]);
        refusals += std::stoi((*it)[3]);
        if ((*it)[4] == "acknowledged") ++delivered[(*it)[1]];
    }
    faults = Number(ledger, R"(faults played: \D*(\d+))");
    EXPECT_GT(faults, 0) << "the session played no fault";
    EXPECT_GE(delivered["00"], 3);
    EXPECT_EQ(Number(read, R"(polls that brought a report: (\d+))"), sends);
    EXPECT_EQ(Number(read, R"(report frames refused: (\d+))"), refusals);
    EXPECT_EQ(ByCode(read, "reports taken"), delivered);

    // Every command in the order the exchange took it, with its answer.
    std::vector<std::string> taken, traced;
    const std::regex ledgerCommand(R"(  #\d+ (.+), number (\d+): (ACK|NAK))");
    for (auto it = std::sregex_iterator(ledger.begin(), ledger.end(), ledgerCommand); it != std::sregex_iterator();
         ++it)
        taken.push_back((*it)[2].str() + " " + (*it)[1].str() + " " + (*it)[3].str());
    const std::regex traceCommand(R"(command #0*(\d+) (.+) -> (ACK|NAK))");
    for (auto it = std::sregex_iterator(read.begin(), read.end(), traceCommand); it != std::sregex_iterator(); ++it)
        traced.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
    EXPECT_GE(taken.size(), 5u);
    EXPECT_EQ(traced, taken);
    int enqRefused = 0;
    for (size_t at = read.find("ENQ answered NAK"); at != std::string::npos; at = read.find("ENQ answered NAK", at + 1))
        ++enqRefused;
    EXPECT_EQ(enqRefused, Number(ledger, R"(ENQ: \d+ \(refused (\d+)\))"));

    // The call records of the trace are those the host stored.
    ChildProcess csv(PBXLINK_TRACE_COMMAND, {"--csv", trace});
    ASSERT_EQ(csv.Wait(), 0) << csv.Errors();
    std::vector<std::string> fromTrace;
    const std::regex row(R"re("[^"]*",("[^"]*"),("[^"]*"),("[^"]*"),(\d+),(\d+),"[^"]*",yes)re");
    const std::string rows = csv.Output();
    for (auto it = std::sregex_iterator(rows.begin(), rows.end(), row); it != std::sregex_iterator(); ++it)
        fromTrace.push_back((*it)[1].str() + "," + (*it)[2].str() + "," + (*it)[3].str() + "," + (*it)[4].str() +
                            "," + (*it)[5].str());
    std::sort(fromTrace.begin(), fromTrace.end());
    const std::vector<std::string> stored = first.StoredCalls();
    EXPECT_GE(stored.size(), 1u);
    EXPECT_EQ(fromTrace, stored);

    // --- the trace replayed against a second host
    HostDirectory second;
    ChildProcess replay(PBXLINK_SIM_COMMAND, {"--tcp", "0", "--replay", trace, "--quiet", "--exit-after", "120"});
    const int replayPort = PortOf(replay);
    ASSERT_GT(replayPort, 0) << replay.Errors();
    ASSERT_EQ(second.RunHost(replayPort, 26, false, hostOut), 0) << hostOut;
    ASSERT_EQ(replay.Terminate(), 0);
    const std::string replayed = replay.Output();
    EXPECT_NE(replayed.find("differences from the recording: 0"), std::string::npos) << replayed;
    const int polls = Number(replayed, R"(recording: .*: (\d+) polls with an answer)");
    EXPECT_EQ(Number(replayed, R"(played: polls (\d+) of)"), polls) << replayed;
    EXPECT_EQ(second.StoredCalls(), stored) << replayed;
}

}  // namespace
