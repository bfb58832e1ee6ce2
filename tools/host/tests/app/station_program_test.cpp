// The station as an operator runs it beside a running host: orders from
// another process, status, backup, bills, pruning, alerts, a settings file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/host_time.h"
#include "store/store.h"
#include "support/program_support.h"
#include "support/test_exchange.h"

namespace pbxhost::testing {
namespace {

// A host running against a test exchange, stopped by SIGTERM at the end.
class RunningHost {
public:
    // The directory is held by reference, so the ScratchDir must be declared before the host in a
    // test; locals are destroyed in reverse order, and Out() and Err() need its paths.
    RunningHost(const ScratchDir& dir, std::vector<std::string> args) : dir_(dir) {
        pid_ = StartProgram(args, "/dev/null", dir.Path("host-out.txt"), dir.Path("host-err.txt"));
    }
    // A failed ASSERT returns from the test at once; the destructor then still ends the host, so
    // no process is left behind.
    ~RunningHost() { Stop(); }
    // May be called more than once: the first call signals and waits, later ones return the status
    // kept from it. Tests call it themselves when they check the exit status or need the host gone
    // before the next step.
    int Stop() {
        // Also the way out when the program was never started: there is nothing to signal, and the
        // status stays -1.
        if (pid_ <= 0) return status_;
        kill(pid_, SIGTERM);
        const int status = WaitProgram(pid_, 20);
        // Once waited for, the process number may be given to another process, so it is forgotten
        // before the destructor could signal it again.
        pid_ = -1;
        // An end by a signal becomes -1, so a test that expects 0 fails on a crash as well as on
        // an error status.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }
    // Read afresh at each call, so a test can watch the output grow while the host runs and still
    // read it after the stop.
    std::string Out() const { return ReadFile(dir_.Path("host-out.txt")); }
    std::string Err() const { return ReadFile(dir_.Path("host-err.txt")); }

private:
    const ScratchDir& dir_;
    pid_t pid_ = -1;
    int status_ = -1;
};

TEST(Station, OrdersStatusAndBackupFromOtherProcessesWhileTheHostRuns) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    TestExchange exchange;
    // The report is waiting before the host connects, so the first exchange of frames can already
    // deliver it.
    exchange.AddReport(TestCallBody(1));
    RunningHost host(dir, HostOn(exchange.port(), db));
    // Both conditions matter: the acknowledged call is counted by the status and backup checks
    // below, and several polls show that the link is really being answered.
    ASSERT_TRUE(WaitUntil(20, [&] { return exchange.AllAcknowledged() && exchange.polls() >= 3; })) << host.Err();

    std::string out, err;
    // The queue command is a process of its own. It only stores the order in the database; the
    // running host has to find it there, send it and mark it done, which the wait below looks for.
    EXPECT_EQ(RunProgram({"queue", "wake", "101", "07:30", "--database", db}, dir, out, err), 0) << err;
    EXPECT_EQ(out, "command 1 (wake 101 07:30) queued\n");
    EXPECT_TRUE(WaitUntil(20, [&] {
        return Count(db, "SELECT count(*) FROM commands WHERE id = 1 AND state = 'done'") == 1;
    })) << host.Out();
    // Exactly one frame: the order was sent once and not repeated while its state was being
    // changed.
    EXPECT_EQ(exchange.commandFrames(), 1);
    EXPECT_TRUE(Has(host.Out(), "Poslano je: Buđenje za 101 u 07:30")) << host.Out();

    // Bad orders are named and nothing is queued.
    const struct {
        std::vector<std::string> order;
        // A part of the expected error text. The first case also carries the program's and
        // command's prefix; the others check only the words that name the problem.
        const char* message;
    } bad[] = {
        {{"wake", "101", "7:5"}, "pbxlink-host: queue: 'wake 101 7:5': the time must be HH:MM, not '7:5'"},
        {{"class", "12345", "A"}, "the extension must be 1 to 4 digits, not '12345'"},
        {{"ring", "101"}, "unknown command 'ring' (use class, wake or cancel)"},
        {{}, "queue: no order given"},
    };
    // An empty order leaves just "queue" and the database option, which is the case of no order
    // given.
    for (const auto& b : bad) {
        std::vector<std::string> args{"queue"};
        args.insert(args.end(), b.order.begin(), b.order.end());
        args.insert(args.end(), {"--database", db});
        EXPECT_EQ(RunProgram(args, dir, out, err), 2) << b.message;
        EXPECT_TRUE(Has(err, b.message)) << err;
    }
    // Still the one good order from above, so none of the refused ones left a row.
    EXPECT_EQ(Count(db, "SELECT count(*) FROM commands"), 1);
    // A mistyped path has to fail without creating a file; otherwise the order would be stored in
    // a new database that no host reads.
    EXPECT_EQ(RunProgram({"queue", "wake", "101", "07:30", "--database", dir.Path("typo.db")}, dir, out, err), 1);
    EXPECT_TRUE(Has(err, "no database at " + dir.Path("typo.db"))) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("typo.db")));

    const std::string today = IsoNow().substr(0, 10);
    ASSERT_EQ(RunProgram({"status", "--json", "--database", db}, dir, out, err), 0) << err;
    // Call 1 has a start of 2026-03-14 in the bills of the next test, yet it counts for today, so
    // the day meant here is the one it arrived on. The last part has no closing quote because the
    // time of day follows the date.
    for (const std::string& part : std::vector<std::string>{"\"host_running\":true", "\"driver_running\":true", "\"link\":\"answering\"", "\"today\":\"" + today + "\"",
          "\"calls_today\":1", "\"pulses_today\":3", "\"orders_done_today\":1", "\"orders_waiting\":0",
          "\"orders_failed\":0", "\"last_report_at\":\"" + today})
        EXPECT_TRUE(Has(out, part)) << part << " in " << out;
    ASSERT_EQ(RunProgram({"status", "--database", db}, dir, out, err), 0) << err;
    EXPECT_TRUE(Has(out, "host            running (pid ")) << out;
    EXPECT_TRUE(Has(out, "link            answering since " + today)) << out;
    EXPECT_TRUE(Has(out, "orders waiting  0\n")) << out;

    // A second host on the same database is refused.
    EXPECT_EQ(RunProgram(HostOn(exchange.port(), db), dir, out, err), 1);
    // The first host is still running at this point; its hold on the database is what the second
    // one runs into.
    EXPECT_TRUE(Has(err, "another pbxlink-host is running on " + db)) << err;

    // Taken while the host has the database open. The copy is then read on its own, so the call
    // and the finished order must both have reached it.
    const std::string copy = dir.Path("copy.db");
    ASSERT_EQ(RunProgram({"backup", "--database", db, "--output", copy}, dir, out, err), 0) << err;
    EXPECT_TRUE(Has(out, "written to " + copy + " and checked")) << out;
    EXPECT_EQ(Count(copy, "SELECT count(*) FROM call_records"), 1);
    EXPECT_EQ(Count(copy, "SELECT count(*) FROM commands WHERE state = 'done'"), 1);
    // The same output path a second time: the first backup must not be lost to a later one.
    EXPECT_EQ(RunProgram({"backup", "--database", db, "--output", copy}, dir, out, err), 1);
    EXPECT_TRUE(Has(err, "exists already; it is not overwritten")) << err;

    // Stopped here, not by the destructor, because the status command has to be run once more on a
    // database whose host ended in order.
    EXPECT_EQ(host.Stop(), 0) << host.Err();
    ASSERT_EQ(RunProgram({"status", "--json", "--database", db}, dir, out, err), 0) << err;
    EXPECT_TRUE(Has(out, "\"host_running\":false")) << out;
    EXPECT_TRUE(Has(out, "\"link\":\"stopped\"")) << out;
}

TEST(Station, EachCallKeepsTheCostItWasChargedAt) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    TestExchange exchange;
    // Each call of this runs a fresh host on the same database and the same exchange, with its own
    // price. The host is stopped before the lambda returns, so the second run does not meet the
    // first one's hold on the database.
    auto charge = [&](const std::string& price, int call) {
        exchange.AddReport(TestCallBody(call));
        auto args = HostOn(exchange.port(), db);
        args.insert(args.end(), {"--pulse-price", price, "--currency", "EUR"});
        RunningHost host(dir, args);
        EXPECT_TRUE(WaitUntil(20, [&] { return exchange.AllAcknowledged(); })) << host.Err();
        EXPECT_EQ(host.Stop(), 0) << host.Err();
    };
    // 3 x 0.25 = 0.75 and 4 x 0.30 = 1.20. A bill that priced old calls at the present tariff
    // would show 0.90 for the first.
    charge("0.25", 1);  // 3 pulses
    charge("0.30", 2);  // 4 pulses, after the tariff changed

    std::string out, err;
    ASSERT_EQ(RunProgram({"bill", "--extension", "101", "--from", "2026-03-14", "--to", "2026-03-14", "--database", db},
                         dir, out, err),
              0)
        << err;
    EXPECT_TRUE(Has(out, "Calls from extension 101, 2026-03-14 to 2026-03-14\n\n"
                         "Started              Number                Duration  Pulses            Cost\n"))
        << out;
    // The cost comes from the stored call: 0.75, although the last host on this database ran at
    // 0.30.
    EXPECT_TRUE(Has(out, "2026-03-14 10:19:59  00385215551            0:01:01       3        0.75 EUR\n")) << out;
    EXPECT_TRUE(Has(out, "2026-03-14 10:20:58  00385215552            0:01:02       4        1.20 EUR\n")) << out;
    // The durations add up as 61 + 62 = 123 seconds, shown as 0:02:03, and the costs as 0.75 +
    // 1.20 = 1.95.
    EXPECT_TRUE(Has(out, "2 call(s), 0:02:03, 7 pulse(s)\nTotal: 1.95 EUR\n")) << out;

    // The guests' numbers: the station's group's at most, under the usual
    // umask, and a file left open to all by an older run narrowed too.
    const std::string csv = dir.Path("bill.csv"), calls = dir.Path("calls.csv");
    WriteFile(calls, "older\n");
    // Set explicitly, because the mode a new file gets depends on the umask of whoever runs the
    // tests.
    chmod(calls.c_str(), 0666);
    // Child processes inherit the umask. Under 022 a file created in the ordinary way would end up
    // as 0644, so the 0640 expected below can come only from the program narrowing it.
    const mode_t umaskBefore = umask(022);
    ASSERT_EQ(RunProgram({"bill", "--extension", "101", "--from", "2026-03-01", "--to", "2026-03-31", "--csv",
                          "--output", csv, "--database", db},
                         dir, out, err),
              0)
        << err;
    ASSERT_EQ(RunProgram({"export", "--database", db, "--output", calls}, dir, out, err), 0) << err;
    // The umask belongs to the whole test process, so it is put back before other tests create
    // files.
    umask(umaskBefore);
    struct stat made {};
    // One file is new and the other existed with mode 0666; both must end at 0640, which lets the
    // group read and others do nothing.
    for (const std::string& file : {csv, calls}) {
        ASSERT_EQ(stat(file.c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 0777, 0640u) << file;
    }
    // The export replaces the earlier contents and does not add to them.
    EXPECT_FALSE(Has(ReadFile(calls), "older"));
    const std::string text = ReadFile(csv);
    // In the CSV the duration is in plain seconds, 61 instead of 0:01:01. Extension, number and
    // currency are quoted, while amounts are not.
    EXPECT_TRUE(Has(text, ",\"101\",\"00385215551\",61,3,0.75,\"EUR\"\r\n")) << text;
    // The total row keeps the columns of the call rows: the fields that have no meaning for a sum
    // are empty, and "total" stands where the dialled number would be.
    EXPECT_TRUE(Has(text, ",,,\"101\",\"total\",123,7,1.95,\"EUR\"\r\n")) << text;
    // Without --output the rows go to standard output, in the same form as in the file.
    ASSERT_EQ(RunProgram({"export", "--database", db}, dir, out, err), 0) << err;
    EXPECT_TRUE(Has(out, ",61,3,0.75,\"EUR\"\r\n")) << out;
    EXPECT_TRUE(Has(out, ",62,4,1.20,\"EUR\"\r\n")) << out;
    // Another room, another period: nothing to bill.
    ASSERT_EQ(RunProgram({"bill", "--extension", "102", "--from", "2026-03-14", "--to", "2026-03-14", "--database", db},
                         dir, out, err),
              0);
    // With no calls there is no currency to put on a zero, so the total is told in words.
    EXPECT_TRUE(Has(out, "0 call(s), 0:00:00, 0 pulse(s)\nTotal: nothing priced\n")) << out;

    // Amounts and dates refused before any work is done: a negative amount, seven decimals, a
    // decimal comma, a currency in small letters, a bill without its end date, and a day that
    // February does not have.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } bad[] = {
        {{"--pulse-price", "-1"}, "--pulse-price: an amount is written like 0.25"},
        {{"--pulse-price", "0.1234567"}, "at most six decimals), not '0.1234567'"},
        {{"--pulse-price", "1,5"}, "not '1,5'"},
        {{"--currency", "eur"}, "--currency takes a code of three capital letters such as EUR, not 'eur'"},
        {{"bill", "--extension", "101", "--from", "2026-03-14"}, "bill needs --extension EXT, --from"},
        {{"bill", "--extension", "101", "--from", "2026-03-14", "--to", "2026-02-30"}, "--to takes a date"},
    };
    for (const auto& b : bad) {
        auto args = b.args;
        args.insert(args.end(), {"--database", db});
        // Status 2 marks a command line that is wrong in itself, as opposed to 1 for a command
        // that was understood but failed.
        EXPECT_EQ(RunProgram(args, dir, out, err), 2) << b.message;
        EXPECT_TRUE(Has(err, b.message)) << err;
    }
    // The cases with only tariff options would have started a host if accepted; the count shows
    // that none got as far as charging a call.
    EXPECT_EQ(Count(db, "SELECT count(*) FROM call_records"), 2);
}

// One run of a host that charges call n under the tariff given.
void ChargeOneCall(const ScratchDir& dir, const std::string& db, int call, const std::vector<std::string>& tariff) {
    // A new exchange for each run, holding just this call. What carries over from one run to the
    // next is the database.
    TestExchange exchange;
    exchange.AddReport(TestCallBody(call));
    auto args = HostOn(exchange.port(), db);
    args.insert(args.end(), tariff.begin(), tariff.end());
    RunningHost host(dir, args);
    // The host may be stopped only after the exchange saw the acknowledgement; stopped earlier, it
    // might not have charged the call yet.
    EXPECT_TRUE(WaitUntil(20, [&] { return exchange.AllAcknowledged(); })) << host.Err();
    EXPECT_EQ(host.Stop(), 0) << host.Err();
}

TEST(Station, BillsShowWholeCentsAndAddUpTheLinesTheyShow) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    ChargeOneCall(dir, db, 1, {"--pulse-price", "0.035"});    // 3 pulses: 0.105
    ChargeOneCall(dir, db, 2, {"--pulse-price", "0.02625"});  // 4 pulses: 0.105
    // Costs are stored in millionths, so 0.105 is 105000. The half cent is still there in the
    // database; rounding happens only when the cost is shown.
    EXPECT_EQ(Count(db, "SELECT count(*) FROM call_records WHERE cost_micros = 105000"), 2);

    std::string out, err;
    // --month stands for its first to its last day, as the heading checked below shows: 2026-03-01
    // to 2026-03-31.
    ASSERT_EQ(RunProgram({"bill", "--extension", "101", "--month", "2026-03", "--database", db}, dir, out, err), 0)
        << err;
    EXPECT_TRUE(Has(out, "Calls from extension 101, 2026-03-01 to 2026-03-31\n")) << out;
    // 0.105 lies halfway between two cents and is rounded up to 0.11.
    EXPECT_TRUE(Has(out, "00385215551            0:01:01       3        0.11 EUR\n")) << out;
    EXPECT_TRUE(Has(out, "00385215552            0:01:02       4        0.11 EUR\n")) << out;
    // The exact costs add up to 0.21, but a guest who adds the two lines gets 0.22. The total is
    // therefore the sum of the rounded amounts.
    EXPECT_TRUE(Has(out, "Total: 0.22 EUR\n")) << out;
    ASSERT_EQ(RunProgram({"bill", "--csv", "--extension", "101", "--month", "2026-03", "--database", db}, dir, out, err),
              0);
    // The CSV forms, of the bill and of the export below, round in the same way as the printed
    // bill, so the papers agree with each other.
    EXPECT_TRUE(Has(out, ",61,3,0.11,\"EUR\"\r\n")) << out;
    EXPECT_TRUE(Has(out, ",\"total\",123,7,0.22,\"EUR\"\r\n")) << out;
    ASSERT_EQ(RunProgram({"export", "--database", db}, dir, out, err), 0) << err;
    EXPECT_TRUE(Has(out, ",62,4,0.11,\"EUR\"\r\n")) << out;

    // A month that does not exist, and a month given together with --from: the two ways of naming
    // a period cannot be mixed.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } bad[] = {
        {{"bill", "--extension", "101", "--month", "2026-13"}, "--month takes YYYY-MM, not '2026-13'"},
        {{"bill", "--extension", "101", "--month", "2026-03", "--from", "2026-03-02"}, "give --month or --from and --to"},
    };
    for (const auto& b : bad) {
        auto args = b.args;
        args.insert(args.end(), {"--database", db});
        EXPECT_EQ(RunProgram(args, dir, out, err), 2) << b.message;
        EXPECT_TRUE(Has(err, b.message)) << err;
    }
}

TEST(Station, ACallFeeAndAMarkupAreChargedAndStoredWithEachCall) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    // 3 pulses at 0.20 raised 12.5 % is 0.675, and the fee: 1.175.
    ChargeOneCall(dir, db, 1, {"--pulse-price", "0.20", "--markup-percent", "12.5", "--call-fee", "0.50"});
    // The tariff changes; the first call keeps its cost.
    ChargeOneCall(dir, db, 2, {"--pulse-price", "0.20", "--call-fee", "0.50", "--currency", "JPY"});
    // 0.20 raised by 12.5 % is 0.225 a pulse, 0.675 for three, 1.175 with the fee. The fee is not
    // raised: with the markup on it too, the cost would be 1.2375.
    EXPECT_EQ(Count(db, "SELECT count(*) FROM call_records WHERE cost_micros = 1175000 AND currency = 'EUR'"), 1);
    // Without a markup: 4 x 0.20 = 0.80, and the fee makes 1.30.
    EXPECT_EQ(Count(db, "SELECT count(*) FROM call_records WHERE cost_micros = 1300000 AND currency = 'JPY'"), 1);
    std::string out, err;
    ASSERT_EQ(RunProgram({"bill", "--extension", "101", "--month", "2026-03", "--database", db}, dir, out, err), 0)
        << err;
    EXPECT_TRUE(Has(out, "1.18 EUR\n")) << out;
    // Each currency gets a total of its own, since the amounts cannot be added. 1.175 becomes
    // 1.18, while the yen has no smaller unit and 1.30 is shown as 1.
    EXPECT_TRUE(Has(out, "Total: 1.18 EUR\nTotal: 1 JPY\n")) << out;

    // A negative fee, a markup just over the limit, and a markup with no pulse price to raise.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } bad[] = {
        {{"--call-fee", "-0.5"}, "--call-fee: an amount is written like 0.25"},
        {{"--pulse-price", "0.2", "--markup-percent", "1000.5"}, "--markup-percent takes a percentage from 0 to 1000"},
        {{"--markup-percent", "10"}, "--markup-percent raises the pulse price: give --pulse-price AMOUNT"},
    };
    for (const auto& b : bad) {
        auto args = b.args;
        args.insert(args.end(), {"--database", db});
        EXPECT_EQ(RunProgram(args, dir, out, err), 2) << b.message;
        EXPECT_TRUE(Has(err, b.message)) << err;
    }
}

// Each case gives the host one thing it cannot use. It must say so and end before it connects to
// the exchange or runs a command, which the three checks after the loop confirm for all cases
// together.
TEST(Station, WhatTheMachineLacksIsToldBeforeTheLinkIsOpenedOrAnAlertRuns) {
    ScratchDir dir;
    TestExchange exchange;
    const std::string alerted = dir.Path("alerted.txt");
    const std::string alert = dir.Path("alert.sh");
    // This alert is valid and is passed in every case. It leaves a file when run, so the absence
    // of that file proves that no link-up was ever announced.
    WriteFile(alert, "#!/bin/sh\necho \"$PBXLINK_EVENT\" >> " + alerted + "\n");
    chmod(alert.c_str(), 0755);
    const std::string notExecutable = dir.Path("plain.sh");
    WriteFile(notExecutable, "#!/bin/sh\n");
    chmod(notExecutable.c_str(), 0644);
    const std::string token = dir.Path("token");
    WriteFile(token, "0123456789abcdef0123\n");
    // Mode 0 shuts out even the owner, so an ordinary user cannot read the token.
    chmod(token.c_str(), 0);
    // Tried, not worked out from the user number: where the file can be read in spite of its mode,
    // the cases that rest on permissions cannot fail as expected and are skipped.
    const bool rootReadsAll = access(token.c_str(), R_OK) == 0;
    // A port the desk cannot have.
    TestExchange taken;
    // The second exchange goes on listening on this port to the end of the test, so the front
    // desk's attempt to listen there fails.
    const std::string takenPort = std::to_string(taken.port());

    const struct {
        std::vector<std::string> args;
        std::string message;
        // Set for the two cases that depend on a file mode, which root is not held to.
        bool needsNonRoot;
        // What no restart mends (4) against what may pass (1): the unit restarts only the latter.
        int status;
    } cases[] = {
        {{"--on-link-down", "pbxlink-no-such-pager now"},
         "host: --on-link-down: the program 'pbxlink-no-such-pager' is not found in PATH", false, 4},
        {{"--on-link-down", dir.Path("none.sh")}, "host: --on-link-down: the program " + dir.Path("none.sh") +
                                                     " does not exist", false, 4},
        {{"--on-link-down", notExecutable}, "the program " + notExecutable + " is not executable by this user", true, 4},
        {{"--http", "127.0.0.1:0", "--http-token-file", token}, "host: cannot start the front desk: cannot read the token file", true, 4},
        {{"--http", "127.0.0.1:" + takenPort}, "host: cannot start the front desk: cannot listen on 127.0.0.1 port " + takenPort,
         false, 1},
        {{"--database", dir.Path("no-such-dir/hotel.db")},
         "host: the database's directory " + dir.Path("no-such-dir") + " does not exist: create it (mkdir -p " +
             dir.Path("no-such-dir") + ",", false, 4},
    };
    for (const auto& c : cases) {
        if (c.needsNonRoot && rootReadsAll) continue;
        // The case's own options come last. In the case with the missing directory, --database is
        // given a second time, and the message shows that the later one counts.
        auto args = HostOn(exchange.port(), dir.Path("host.db"));
        args.insert(args.end(), {"--on-link-up", alert});
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out, err;
        EXPECT_EQ(RunProgram(args, dir, out, err), c.status) << c.message;
        // Checked first, because the search for a repeat below finds nothing either when the
        // message is missing altogether.
        EXPECT_TRUE(Has(err, c.message)) << err;
        // Told once, not the path twice.
        EXPECT_EQ(err.find(c.message, err.find(c.message) + 1), std::string::npos) << err;
    }
    // The exchange was there to be reached in every case, so zero connections means that the
    // checks came before the link.
    EXPECT_EQ(exchange.connections(), 0);
    EXPECT_FALSE(std::filesystem::exists(alerted)) << ReadFile(alerted);
    // The missing directory is only reported with the command that creates it; the host does not
    // create it itself.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("no-such-dir")));
}

TEST(Station, APortTheUserMayNotOpenNamesItsGroup) {
    ScratchDir dir;
    const std::string base = dir.Path("");
    // When the program runs as nobody, it has to enter this directory and create its database
    // here.
    chmod(base.c_str(), 0777);
    const std::string port = dir.Path("ttyFAKE");
    // An ordinary file stands in for the serial port; the open is to fail on its permissions,
    // before it matters what kind of file it is.
    WriteFile(port, "");
    // Nothing for other users: nobody, without any groups, is neither the owner nor in the group.
    chmod(port.c_str(), 0660);
    std::vector<std::string> args{"--serial", port, "--database", dir.Path("host.db")};
    std::string program = PBXLINK_HOST_PROGRAM;
    if (geteuid() == 0) {
        // Root opens anything: run it as nobody, with no groups.
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
        // setpriv takes its own options first, then the program to run and that program's
        // arguments, so these words go in front of the ones already collected.
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", PBXLINK_HOST_PROGRAM});
        program = "/usr/bin/setpriv";
    }
    const pid_t pid = StartProgram(args, "/dev/null", dir.Path("out.txt"), dir.Path("err.txt"), program);
    const int status = WaitProgram(pid, 30);
    const std::string err = ReadFile(dir.Path("err.txt"));
    // Status 1, not 4: the same split as in the test above, where 1 stands for trouble that may
    // pass.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << err;
    // The text stops before the group's name, which depends on the machine and on who runs the
    // tests.
    EXPECT_TRUE(Has(err, port + ": Permission denied (the port's group is ")) << err;
    EXPECT_TRUE(Has(err, ": add the host's user to it, e.g. usermod -aG ")) << err;
}

// A database this user may not reach, or may read but not change, is named
// with the user, what is in the way and the fix, not called missing.
TEST(Station, APermissionProblemNamesTheUserTheFileAndTheFix) {
    ScratchDir dir;
    const std::string station = dir.Path("station"), db = station + "/hotel.db";
    mkdir(station.c_str(), 0755);
    std::string out, err;
    // The folder exists but holds no database yet. Here the plain failure is right; the later
    // checks make sure that a permission problem is not told the same way.
    ASSERT_EQ(RunProgram({"queue", "wake", "101", "07:30", "--database", db}, dir, out, err), 1);  // none yet
    {
        // Opening the store creates the database. The block closes it again before the modes are
        // changed and other processes use it.
        auto store = Store::Open(db, err);
        ASSERT_TRUE(store) << err;
    }
    // The scratch directory itself must let the other user through, or the messages would be about
    // it and not about the station's folder.
    chmod(dir.Path("").c_str(), 0755);
    chmod(db.c_str(), 0644);
    // Root reads anything: run as nobody, with no groups.
    const bool root = geteuid() == 0;
    if (root && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
    // Runs the program as a user without special rights: through setpriv when the tests run as
    // root, directly otherwise. It returns the exit status, or -1 when a signal ended the program;
    // the messages are left in err.txt.
    auto run = [&](std::vector<std::string> args) {
        std::string program = PBXLINK_HOST_PROGRAM;
        if (root) {
            args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", PBXLINK_HOST_PROGRAM});
            program = "/usr/bin/setpriv";
        }
        const pid_t pid = StartProgram(args, "/dev/null", dir.Path("out.txt"), dir.Path("err.txt"), program);
        const int status = WaitProgram(pid, 30);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The name expected in the messages: 65534 is the number of the user nobody, and otherwise it
    // is the user who runs the tests.
    const std::string user = root ? "nobody" : getpwuid(geteuid())->pw_name;
    // Readable, not writable: status works, queue says who may.
    if (!root) chmod(db.c_str(), 0444);
    // Both ways leave a file that can be read but not changed: nobody has only the read bit of
    // 0644 on root's file, and an ordinary owner has just lost the write bit through 0444.
    EXPECT_EQ(run({"status", "--database", db}), 0) << ReadFile(dir.Path("err.txt"));
    // Queueing has to write a row, so the same file that was good enough for status is refused
    // here.
    EXPECT_EQ(run({"queue", "wake", "101", "07:30", "--database", db}), 1);
    EXPECT_TRUE(Has(ReadFile(dir.Path("err.txt")), "permission denied: the user " + user + " may read but not change " + db))
        << ReadFile(dir.Path("err.txt"));
    EXPECT_TRUE(Has(ReadFile(dir.Path("err.txt")), "; run it as the database's owner: runuser -u ")) << ReadFile(dir.Path("err.txt"));
    // The folder closed to this user: named with its group and the fix.
    chmod(station.c_str(), root ? 0750 : 0);
    // For nobody, 0750 closes the folder to others while its group may still enter. An ordinary
    // user owns the folder, so only mode 0 keeps that user out.
    EXPECT_EQ(run({"status", "--database", db}), 1);
    const std::string told = ReadFile(dir.Path("err.txt"));
    EXPECT_TRUE(Has(told, "permission denied: the user " + user + " may not read " + station + " (")) << told;
    EXPECT_TRUE(Has(told, "; the station's group may: adduser " + user + " ")) << told;
    // From outside a closed folder the file cannot be seen at all, and it would be easy to take it
    // for missing. Telling the operator that would be wrong.
    EXPECT_FALSE(Has(told, "no database")) << told;
    // The modes are opened again, since an ordinary user could not empty a folder of mode 0
    // afterwards.
    chmod(station.c_str(), 0755);
    chmod(db.c_str(), 0644);
}

TEST(Station, ARestoreReplacesTheDatabaseOnlyWithASoundBackupAndKeepsTheOld) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db"), copy = dir.Path("copy.db");
    std::string out, err;
    {
        // The exchange and the host live only in this block, so the host has let go of the
        // database before the restores that follow.
        TestExchange exchange;
        exchange.AddReport(TestCallBody(1));
        RunningHost host(dir, HostOn(exchange.port(), db));
        ASSERT_TRUE(WaitUntil(20, [&] { return exchange.AllAcknowledged(); })) << host.Err();
        // The backup is taken between the two calls: it holds one call and the live database two.
        // From here on the count tells which of them a file came from.
        ASSERT_EQ(RunProgram({"backup", "--database", db, "--output", copy}, dir, out, err), 0) << err;
        exchange.AddReport(TestCallBody(2));
        ASSERT_TRUE(WaitUntil(20, [&] { return Count(db, "SELECT count(*) FROM call_records") == 2; })) << host.Err();
        // Not while a host runs on it.
        EXPECT_EQ(RunProgram({"restore", "--from", copy, "--database", db}, dir, out, err), 1);
        EXPECT_TRUE(Has(err, "pbxlink-host restore: another pbxlink-host is running on " + db + ": stop it first"))
            << err;
        EXPECT_EQ(host.Stop(), 0) << host.Err();
    }
    // A mode unlike the usual default, so that it can be recognised later on the restored database
    // and on the one kept aside.
    chmod(db.c_str(), 0600);
    WriteFile(dir.Path("notes.txt"), "not a database\n");
    // A file that is no database and a file that is not there: both are refused by name, and
    // before the present database is touched.
    const struct {
        std::string from;
        std::string message;
    } bad[] = {
        {dir.Path("notes.txt"), dir.Path("notes.txt") + " is not a sound backup: file is not a database"},
        {dir.Path("none.db"), dir.Path("none.db") + " is not a sound backup: no database at " + dir.Path("none.db")},
    };
    for (const auto& b : bad) {
        EXPECT_EQ(RunProgram({"restore", "--from", b.from, "--database", db}, dir, out, err), 1) << b.from;
        EXPECT_TRUE(Has(err, b.message)) << err;
    }
    // Both calls are still there, so the failed restores did not replace anything.
    EXPECT_EQ(Count(db, "SELECT count(*) FROM call_records"), 2);
    // Without --from the command line is incomplete, hence 2 and not the 1 of a backup that turned
    // out unusable.
    EXPECT_EQ(RunProgram({"restore", "--database", db}, dir, out, err), 2);
    EXPECT_TRUE(Has(err, "restore needs --from FILE")) << err;

    ASSERT_EQ(RunProgram({"restore", "--from", copy, "--database", db}, dir, out, err), 0) << err;
    EXPECT_TRUE(Has(out, db + " restored from " + copy + " and checked; the old database is kept in " + db +
                             ".before-restore-"))
        << out;
    // One call, as in the backup. The second call is now only in the database kept aside.
    EXPECT_EQ(Count(db, "SELECT count(*) FROM call_records"), 1);
    std::vector<std::string> names;
    // The kept file's name ends in something the test cannot know in advance, so the directory is
    // listed and searched for the beginning of the name.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path("")))
        names.push_back(entry.path().filename().string());
    std::string kept;
    for (const auto& name : names)
        if (name.rfind("host.db.before-restore-", 0) == 0) kept = dir.Path(name);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(Count(kept, "SELECT count(*) FROM call_records"), 2);
    struct stat info {};
    ASSERT_EQ(stat(db.c_str(), &info), 0);
    // The restored file takes the mode of the database it replaced, and the kept one has not
    // become more open either.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const auto& name : names) {
        // No working file is left from the restore, and reading the backup left no write-ahead log
        // or shared-memory file beside it.
        EXPECT_EQ(name.find("restoring"), std::string::npos) << name;
        EXPECT_NE(name, "copy.db-wal");
        EXPECT_NE(name, "copy.db-shm");
    }
    // The backup was made while a host ran: the restored station is told
    // as stopped and restored, not as a host that ended without stopping.
    ASSERT_EQ(RunProgram({"status", "--database", db}, dir, out, err), 0) << err;
    EXPECT_TRUE(Has(out, "link            not driven (restored from " + copy + " at ")) << out;
    EXPECT_FALSE(Has(out, "without stopping")) << out;
    // A host runs on it again, and a restore into a new place keeps nothing.
    ASSERT_EQ(RunProgram({"status", "--database", db}, dir, out, err), 0) << err;
    // There is no old database at this path, so the message ends after "checked". The exact
    // comparison shows that nothing is said about a kept file.
    ASSERT_EQ(RunProgram({"restore", "--from", copy, "--database", dir.Path("fresh.db")}, dir, out, err), 0) << err;
    EXPECT_EQ(out, dir.Path("fresh.db") + " restored from " + copy + " and checked\n");

    // A backup a host of the last schema made: restored as it is, and
    // brought up to date the next time a host or a command opens it.
    sqlite3* older = nullptr;
    // The copy is changed directly through SQLite, because the program itself would bring it up to
    // date on opening it.
    ASSERT_EQ(sqlite3_open(copy.c_str(), &older), SQLITE_OK);
    // Taking away the summary tables with their triggers and setting the version back to 2 turns
    // the copy into a database of the schema before.
    ASSERT_EQ(sqlite3_exec(older,
                           "DROP TRIGGER call_sums_add; DROP TRIGGER call_sums_take; DROP TRIGGER call_sums_change;"
                           " DROP TABLE call_room_days; DROP TABLE call_hours; PRAGMA user_version = 2",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the program reads the file, so that no connection of the test is in its way.
    sqlite3_close(older);
    ASSERT_EQ(RunProgram({"restore", "--from", copy, "--database", dir.Path("older.db")}, dir, out, err), 0) << err;
    ASSERT_EQ(RunProgram({"status", "--database", dir.Path("older.db")}, dir, out, err), 0) << err;
    // The status command was the first to open the restored file, and that alone raised the
    // version from 2 to 3.
    EXPECT_EQ(Count(dir.Path("older.db"), "PRAGMA user_version"), 3);
    // The summary table is back and already counts the call that was stored before it existed, so
    // the upgrade fills it from the records.
    EXPECT_EQ(Count(dir.Path("older.db"), "SELECT sum(calls) FROM call_room_days"), 1);
}

TEST(Station, TheLogCommandPrintsTheStoredLinesAsTheyCome) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    {
        std::string error;
        auto store = Store::Open(db, error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(store->AddLog(std::string("2026-03-13 23:59:59"), "driver", "Poslano je: Buđenje", error));
        ASSERT_TRUE(store->AddLog(std::string("2026-03-14 00:00:00"), "host", "host: charged 100% of it", error));
        // An escape sequence that would clear a terminal. The expected output below has it spelled
        // out as \x1B, so printing the log cannot act on the operator's screen.
        ASSERT_TRUE(store->AddLog(std::string("2026-03-14 08:00:00"), "link", "link: \x1b[2Jcleared?", error));
        // A line may have no time. It is shown with a note in place of the time, and the cases
        // with --since leave it out.
        ASSERT_TRUE(store->AddLog(std::nullopt, "driver", "no time", error));
    }
    // A bare date in --since means from midnight on, that second included. The --grep text is
    // taken literally: as an SQL pattern "_" would match every line here, but it finds none.
    // Capitals count too, so "buđenje" does not find "Buđenje".
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{}, "2026-03-13 23:59:59  Poslano je: Buđenje\n2026-03-14 00:00:00  host: charged 100% of it\n"
             "2026-03-14 08:00:00  link: \\x1B[2Jcleared?\n(no time)           no time\n"},
        {{"--since", "2026-03-14"}, "2026-03-14 00:00:00  host: charged 100% of it\n2026-03-14 08:00:00  link: \\x1B[2Jcleared?\n"},
        {{"--since", "2026-03-14 00:00:01"}, "2026-03-14 08:00:00  link: \\x1B[2Jcleared?\n"},
        {{"--grep", "0%"}, "2026-03-14 00:00:00  host: charged 100% of it\n"},
        {{"--grep", "_"}, ""},
        {{"--grep", "buđenje"}, ""},  // as written
    };
    std::string out, err;
    for (const auto& c : cases) {
        auto args = c.args;
        // The command's name must come first, before the options of the case.
        args.insert(args.begin(), "log");
        args.insert(args.end(), {"--database", db});
        EXPECT_EQ(RunProgram(args, dir, out, err), 0) << err;
        // The whole output is compared, so a line too many, a line missing or another order fails
        // as well.
        EXPECT_EQ(out, c.out) << (c.args.empty() ? "" : c.args[1]);
    }
    // The day ends at 23:59:59; 24:00:00 is refused and not read as the next midnight.
    EXPECT_EQ(RunProgram({"log", "--since", "2026-03-14 24:00:00", "--database", db}, dir, out, err), 2);
    EXPECT_TRUE(Has(err, "--since takes YYYY-MM-DD or 'YYYY-MM-DD HH:MM:SS', not '2026-03-14 24:00:00'")) << err;
    EXPECT_EQ(RunProgram({"log", "--database", dir.Path("none.db")}, dir, out, err), 1);
    EXPECT_TRUE(Has(err, "no database at " + dir.Path("none.db"))) << err;

    // --follow prints what is stored after it started, and only that is new.
    const pid_t pid = StartProgram({"log", "--follow", "--grep", "host:", "--database", db}, "/dev/null",
                                   dir.Path("follow.txt"), dir.Path("follow-err.txt"));
    // The older line has to be printed before the new one is added. That proves the follower is
    // running, so what comes next is really something it picked up later.
    ASSERT_TRUE(WaitUntil(20, [&] { return Has(ReadFile(dir.Path("follow.txt")), "100%"); }));
    {
        std::string error;
        auto store = Store::Open(db, error);
        ASSERT_TRUE(store) << error;
        // Stored through a connection of the test's own, as a host in another process would do it.
        ASSERT_TRUE(store->AddLog(std::string("2026-03-14 09:00:00"), "host", "host: link up", error));
    }
    EXPECT_TRUE(WaitUntil(20, [&] { return Has(ReadFile(dir.Path("follow.txt")), "host: link up"); }));
    kill(pid, SIGTERM);
    WaitProgram(pid, 20);
    // Each line appears once, although the follower looked at the log more than once, and the line
    // from the link does not pass the filter.
    EXPECT_EQ(ReadFile(dir.Path("follow.txt")),
              "2026-03-14 00:00:00  host: charged 100% of it\n2026-03-14 09:00:00  host: link up\n");
}

TEST(Station, OldLogRowsAndTracesArePrunedButNeverCallsOrReports) {
    ScratchDir dir;
    // A copy of the program in a directory of its own, where its driver traces.
    const std::string program = dir.Path("pbxlink-host");
    std::filesystem::copy_file(PBXLINK_HOST_PROGRAM, program);
    chmod(program.c_str(), 0755);
    const std::string db = dir.Path("host.db");
    const std::string today = IsoNow().substr(0, 10);
    // The date without its dashes: 2026-03-14 gives PKT_20260314.TXT.
    const std::string todayTrace = "PKT_" + today.substr(0, 4) + today.substr(5, 2) + today.substr(8, 2) + ".TXT";
    // One trace far past the limit, one of today, and one whose name has the right ends but no
    // date in it. Only the first may go.
    for (const std::string& name : std::vector<std::string>{"PKT_20200101.TXT", todayTrace, "PKT_notes.TXT"})
        WriteFile(dir.Path(name), "x");
    {
        std::string error;
        auto store = Store::Open(db, error);
        ASSERT_TRUE(store) << error;
        // Years past the three days to be kept, while the next row is of this moment.
        ASSERT_TRUE(store->AddLog(std::string("2020-01-01 10:00:00"), "driver", "old", error));
        ASSERT_TRUE(store->AddLog(IsoNow(), "driver", "new", error));
        // The call and the wake-up report below are as old as the log row that is pruned. Their
        // survival shows that age alone does not remove them.
        CallRow call;
        call.callStart = "2020-01-01 09:00:00";
        call.callingExtension = "101";
        call.dialledNumber = "021";
        ASSERT_EQ(store->AddCall(call, error), Stored::kNew);
        WakeUpRow wake;
        wake.code = "40";
        wake.extension = "101";
        wake.wakeUpAt = "2020-01-01 07:00:00";
        ASSERT_EQ(store->AddWakeUp(wake, error), Stored::kNew);
    }
    // The simulator is told to make no calls, so the one call counted afterwards is the old one
    // and not a new one in its place.
    const pid_t pid = StartProgram({"--database", db, "--keep-days", "3", "--duration", "2", "--sim-calls", "0",
                                    "--sim-call-every", "0", "--read-timeout", "300"},
                                   "/dev/null", dir.Path("out.txt"), dir.Path("err.txt"), program);
    const int status = WaitProgram(pid, 30);
    const std::string out = ReadFile(dir.Path("out.txt"));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << ReadFile(dir.Path("err.txt"));
    // Exactly one of each, so neither the new log row nor the other two files were counted.
    EXPECT_TRUE(Has(out, "host: pruned 1 log row(s) and 1 trace file(s) older than 3 day(s)")) << out;
    // Looked up by text, because the host writes log rows of its own during the run and the total
    // is not known.
    EXPECT_EQ(Count(db, "SELECT count(*) FROM log WHERE text = 'old'"), 0);
    EXPECT_EQ(Count(db, "SELECT count(*) FROM log WHERE text = 'new'"), 1);
    EXPECT_EQ(Count(db, "SELECT count(*) FROM call_records"), 1);
    EXPECT_EQ(Count(db, "SELECT count(*) FROM wake_up_reports"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("PKT_20200101.TXT")));
    EXPECT_TRUE(std::filesystem::exists(dir.Path(todayTrace)));
    EXPECT_TRUE(std::filesystem::exists(dir.Path("PKT_notes.TXT")));

    std::string o, e;
    // Zero days would leave nothing to keep; the smallest value accepted is 1.
    EXPECT_EQ(RunProgram({"--keep-days", "0"}, dir, o, e), 2);
    EXPECT_TRUE(Has(e, "--keep-days takes a whole number from 1 to 36500, not '0'")) << e;
}

TEST(Station, AlertsRunTheOperatorsCommandWithTheEventInItsEnvironment) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    const std::string script = dir.Path("alert.sh");
    const std::string log = dir.Path("alerts.txt");
    // Writes one line per alert with six fields: the two arguments, then event, link, state and
    // time from the environment. An argument that is not given leaves its field empty.
    WriteFile(script, "#!/bin/sh\nprintf '%s|%s|%s|%s|%s|%s\\n' \"$1\" \"$2\" \"$PBXLINK_EVENT\" \"$PBXLINK_LINK\""
                      " \"$PBXLINK_STATE\" \"$PBXLINK_TIME\" >> " + log + "\n");
    chmod(script.c_str(), 0755);
    auto exchange = std::make_unique<TestExchange>();
    const int port = exchange->port();
    auto args = HostOn(port, db);
    // No shell: the words reach the command as they are.
    args.insert(args.end(), {"--on-link-down", script + " down '$HOME;*'", "--on-link-up", script + " up"});
    RunningHost host(dir, args);
    // Each alert ends its line with one line break, so counting those gives the number of alerts
    // finished so far.
    auto lines = [&] {
        const std::string text = ReadFile(log);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    // The polls are awaited too, so the exchange has been answering before it is taken away.
    ASSERT_TRUE(WaitUntil(20, [&] { return lines() >= 1 && exchange->polls() >= 2; })) << host.Err();
    exchange.reset();  // the connection is lost
    ASSERT_TRUE(WaitUntil(20, [&] { return lines() >= 2; })) << host.Out();
    // On the same port, since the host goes on trying the address it was started with.
    exchange = std::make_unique<TestExchange>(port);
    ASSERT_TRUE(WaitUntil(20, [&] { return lines() >= 3 && exchange->polls() >= 1; })) << host.Out();
    // The connection stays open but nothing answers, which has to be told as a silent exchange and
    // not as a lost connection.
    exchange->SetSilent(true);  // seven polls unanswered
    ASSERT_TRUE(WaitUntil(30, [&] { return lines() >= 4; })) << host.Out();
    exchange->SetSilent(false);
    // The connection never closed this time, so the fifth alert is about the exchange answering
    // and not about a connection being made.
    ASSERT_TRUE(WaitUntil(20, [&] { return lines() >= 5; })) << host.Out();
    EXPECT_EQ(host.Stop(), 0) << host.Err();

    const std::string text = ReadFile(log);
    const std::string today = IsoNow().substr(0, 10);
    // Each entry is a line up to its time field; today's date is added when searching. The "up"
    // lines have an empty second field because that command has only one argument.
    const std::vector<std::string> expected{"up||connection-made|up|starting|", "down|'$HOME;*'|connection-lost|down|reconnecting|",
                                            "up||connection-made|up|starting|", "down|'$HOME;*'|exchange-silent|down|silent|",
                                            "up||exchange-answering|up|answering|"};
    // The search goes on from the end of the last match, so the alerts must come in this order.
    // The first and third are alike and would otherwise both match the same line.
    size_t at = 0;
    for (const auto& line : expected) {
        const size_t found = text.find(line + today, at);
        EXPECT_NE(found, std::string::npos) << line << " in\n" << text;
        if (found != std::string::npos) at = found + line.size();
    }
    // Five and no more: no change of the link was announced twice.
    EXPECT_EQ(lines(), 5u) << text;
    EXPECT_TRUE(Has(host.Out(), "host: link down (exchange-silent)")) << host.Out();
}

TEST(Station, ASettingsFileHoldsTheOptionsAndTheCommandLineWins) {
    ScratchDir dir;
    const std::string db = dir.Path("hotel.db");
    const std::string config = dir.Path("host.conf");
    // The file also tries out a comment, an empty line and extra spaces around the equals sign.
    WriteFile(config, "# the hotel's link\n\ndatabase = " + db +
                          "\nsimulate = yes\nsim-calls = 2\nsim-call-every = 0\nread-timeout = 300\n"
                          "duration   =   60\npulse-price = 0.10\ncurrency = USD\ntrace = no\n");
    std::string out, err;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(RunProgram({"--config", config, "--duration", "4"}, dir, out, err), 0) << err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_TRUE(Has(out, "database " + db)) << out;
    // Needed for the next check, which looks for wrong rows and would pass on an empty table.
    ASSERT_GE(Count(db, "SELECT count(*) FROM call_records"), 1);
    // 0.10 a pulse is 100000 millionths, so each cost must be its pulses times that number.
    EXPECT_EQ(Count(db, "SELECT count(*) FROM call_records WHERE currency <> 'USD' OR cost_micros <> pulses * 100000"), 0);
    // Other commands take the database from it.
    ASSERT_EQ(RunProgram({"status", "--config", config}, dir, out, err), 0) << err;
    EXPECT_TRUE(Has(out, "host            not running")) << out;

    // The messages begin with ":2:" because the loop writes a good database line first, which
    // makes the bad line the second.
    const struct {
        std::string line;
        std::string message;
    } bad[] = {
        {"baud = 12", ":2: --baud: 12 is not one of"},
        {"colour = red", ":2: unknown option '--colour' (see --help)\n"},
        {"just words", ":2: expected 'name = value', not 'just words'"},
        {"--baud = 9600", ":2: '--baud' is not an option's name (write it without the dashes)"},
        {"Baud = 9600", ":2: 'Baud' is not an option's name (lower-case letters, digits and dashes)"},
        {"pulse_price = 0.25", ":2: 'pulse_price' is not an option's name; did you mean 'pulse-price'?"},
        {"pulse-prise = 0.25", ":2: unknown option '--pulse-prise' (see --help); did you mean 'pulse-price'?"},
        {"on-link-dwn = x", ":2: unknown option '--on-link-dwn' (see --help); did you mean 'on-link-down'?"},
        {"trace = maybe", ":2: trace is yes or no, not 'maybe'"},
        {"pulse-price = 0,25", ":2: --pulse-price: an amount is written like 0.25"},
        {"serial =", ":2: serial needs a value"},
    };
    for (const auto& b : bad) {
        WriteFile(config, "database = " + db + "\n" + b.line + "\n");
        EXPECT_EQ(RunProgram({"--config", config}, dir, out, err), 2) << b.line;
        // The message joins the file's path and the line number, so the operator can go straight
        // to the place.
        EXPECT_TRUE(Has(err, "pbxlink-host: " + config + b.message)) << err;
    }
    // A settings file that was asked for but cannot be read ends the run; the host does not fall
    // back on its defaults.
    EXPECT_EQ(RunProgram({"--config", dir.Path("none.conf")}, dir, out, err), 2);
    EXPECT_TRUE(Has(err, "cannot read the settings file " + dir.Path("none.conf"))) << err;
}

}  // namespace
}  // namespace pbxhost::testing
