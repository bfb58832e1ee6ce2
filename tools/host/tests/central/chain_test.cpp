// The chain as its operators meet it: pbxlink-host forwarding to a real
// PostgreSQL that each test starts itself, through every failure the issue
// of exactly-once names. Every case ends by comparing the central tables
// with the stations' SQLite files: none missing, none twice, every field equal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "central/commit_cut_proxy.h"
#include "central/pg_server.h"
#include "station/money.h"
#include "station/station_status.h"
#include "store/outbox.h"
#include "store/sqlite_statement.h"
#include "store/store.h"
#include "support/program_support.h"
#include "web/desk_metrics.h"

namespace pbxhost::testing {
namespace {

using namespace std::chrono_literals;

// Everything one simulated station needs on disk and on the server. The database and log paths
// carry a running number while the password file is named by the role alone, so two stations made
// with one role share their password but keep separate databases.
struct Station {
    std::string name, role, database, passwordFile, out, err;
};

// Fixture that gives each test its own server, scratch folder and central schema. The usual path
// is MakeStation, Prefill, one or more runs of the host under some failure, Drain, then
// ExpectSame.
class Chain : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        server_ = PgServer::Start(whyNot);
        // A skip in SetUp also keeps the test body from running, so the tests may use server_
        // without checking it for null.
        if (!server_) GTEST_SKIP() << "no PostgreSQL for the chain's tests: " << whyNot;
        std::string out, err;
        // This has to come before any MakeStation, because AddStation grants the role
        // pbxlink_station and inserts into pbxlink.stations.
        ASSERT_EQ(RunProgram({"central-init", "--central", server_->AdminConninfo()}, dir_, out, err), 0) << err;
    }

    // With addToServer false neither role nor row is created and no password is written. The
    // caller must then have made a station with the same role earlier, whose password file this
    // one reuses.
    Station MakeStation(const std::string& name, const std::string& role, bool addToServer = true) {
        Station s{name, role, dir_.Path(role + "-" + std::to_string(count_) + ".db"),
                  dir_.Path(role + ".password"), dir_.Path(role + "-" + std::to_string(count_) + ".out"),
                  dir_.Path(role + "-" + std::to_string(count_) + ".err")};
        ++count_;
        if (addToServer) server_->AddStation(name, role, s.passwordFile);
        return s;
    }

    // Port 0 means the server's own port; another value sends the station to a proxy or to a port
    // where nothing answers. The value of --sim-call-every must stay last in this list, since
    // Drain and the twenty-station test replace args.back(). Options in more come after these.
    std::vector<std::string> Args(const Station& s, int port = 0, std::vector<std::string> more = {}) {
        std::vector<std::string> args{"--database", s.database, "--central", server_->TcpConninfo(s.role, port),
                                      "--central-password-file", s.passwordFile, "--station-id", s.name,
                                      "--sim-calls", "0", "--sim-call-every", "200"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // Started, and past its start (its signals handled, the forwarder running).
    pid_t Run(const Station& s, const std::vector<std::string>& args) {
        const pid_t pid = StartProgram(args, "/dev/null", s.out, s.err);
        EXPECT_GT(pid, 0);
        // EXPECT rather than ASSERT, so the pid still reaches the caller, who can stop the process
        // even when its start was not seen in time.
        EXPECT_TRUE(WaitUntil(20, [&] { return ReadFile(s.out).find("host: driver ") != std::string::npos; }))
            << ReadFile(s.err);
        return pid;
    }

    // Reads the station's SQLite file directly, so it works while the host is running, after it
    // was killed and when it was not started at all.
    static long long Waiting(const Station& s) {
        return Count(s.database, "SELECT count(*) FROM central_outbox WHERE sent_ms IS NULL");
    }

    // A clean end is part of what is tested: death by a signal fails WIFEXITED, and a non-zero
    // exit code fails the second half.
    static void Stop(pid_t pid) {
        kill(pid, SIGTERM);
        const int status = WaitProgram(pid, 30);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    // A run with no new calls until the outbox is empty, then stopped.
    void Drain(const Station& s, int seconds = 60) {
        // Args is called without extra options, so the last element is the value replaced below.
        // The run goes straight to the server's own port, even when the test used a proxy or a
        // dead port before.
        std::vector<std::string> args = Args(s);
        args.back() = "0";  // --sim-call-every
        const pid_t pid = Run(s, args);
        EXPECT_TRUE(WaitUntil(seconds, [&] { return Waiting(s) == 0; })) << Waiting(s) << " waiting";
        Stop(pid);
    }

    // Records as the host stores them, many in one transaction for speed;
    // with the outbox made, each gets its entry by the store's trigger.
    static void Prefill(const Station& s, int calls, int wakeUps, bool outbox = true) {
        // The ASSERTs in here leave Prefill alone, not the calling test; the ExpectSame at the
        // end, with its lower bound, is what catches a short fill.
        std::string error;
        {
            // The store lives in this inner block so that it is closed again before the plain
            // SQLite connection below starts its long write transaction.
            auto store = Store::Open(s.database, error);
            ASSERT_TRUE(store) << error;
            std::string localId;
            if (outbox) {
                ASSERT_TRUE(EnableOutbox(*store, localId, error)) << error;
            }
        }
        // Numbering goes on from the records already there, so a second fill continues the pattern
        // instead of repeating it: after 5000 calls the next i is 5000.
        const int start = static_cast<int>(Count(s.database, "SELECT count(*) FROM call_records"));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(s.database.c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        // IMMEDIATE takes the write lock at once, so a conflict with another writer shows here,
        // after the busy timeout, and not in the middle of the inserts.
        ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        {
            // Both statements are confined to this block, because sqlite3_close refuses to close a
            // connection that still has unfinalized statements.
            Statement add(db, "INSERT INTO call_records (received_at, call_start, duration_seconds, calling_extension,"
                              " dialled_number, pulses, stored_at, cost_micros, currency)"
                              " VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now'), ?7, ?8)");
            for (int i = start; i < start + calls; ++i) {
                char at[32];
                // For i = 1500 this gives 2026-01-02 01:00:02: day 1 + 1500/1440, hour 25 % 24,
                // minute 0, second 1500 % 7. Days stop at 28 so that the date exists in each
                // month. The month stays January below i = 40000, which the chain report test
                // relies on when it asks for 2026-01.
                std::snprintf(at, sizeof at, "2026-%02d-%02d %02d:%02d:%02d", 1 + i / 40000 % 12, 1 + i / 1440 % 28,
                              i / 60 % 24, i % 60, i % 7);
                add.Bind(1, std::string(at));
                if (i % 97 != 5) add.Bind(2, std::string(at));  // else an impossible start: none
                add.Bind(3, int64_t{i % 600}).Bind(4, std::to_string(100 + i % 50));
                // What the exchange sends is stored as it came, and so it travels.
                add.Bind(5, i % 31 == 0 ? std::string("0\\9\t1 \"x\" 'y' \xC5\xA1") : "00385" + std::to_string(i));
                add.Bind(6, int64_t{i % 13});
                // Every third call has neither cost nor currency. The others reach amounts finer
                // than the minor unit: i = 100 costs 3500000 micros, which is 3.5, and as 100 % 5
                // is 0 it is in JPY, a currency without decimals. The cast keeps the product in 64
                // bits.
                if (i % 3 != 0) {
                    add.Bind(7, static_cast<int64_t>(i) * 35000 % 99999999).Bind(8, std::string(i % 5 ? "EUR" : "JPY"));
                }
                ASSERT_TRUE(add.Run()) << sqlite3_errmsg(db);
            }
            Statement wake(db, "INSERT INTO wake_up_reports (received_at, code, extension, wake_up_date, wake_up_at,"
                               " status, stored_at) VALUES ('2026-02-03 07:00:00', '03', ?1, '2026-02-03', '07:00', ?2,"
                               " datetime('now'))");
            for (int i = 0; i < wakeUps; ++i) {
                // The extension starts from the number of calls stored before this fill, not from
                // the number of wake-ups. The first report of a fill, i = 0, is "not answered",
                // and the two states alternate from there.
                wake.Bind(1, std::to_string(100 + start + i)).Bind(2, std::string(i % 2 ? "answered" : "not answered"));
                ASSERT_TRUE(wake.Run()) << sqlite3_errmsg(db);
            }
        }
        ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // Changes a station's database behind the host's back, for states such as old timestamps that
    // a test can't wait for.
    static void Exec(const Station& s, const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(s.database.c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // Call it once the outbox is empty, or waiting records count as missing. The lower bound keeps
    // an empty database from passing as equal; it is a minimum because the simulator may have
    // added calls of its own.
    void ExpectSame(const Station& s, long long atLeast = 1) {
        const Comparison c = CompareStation(*server_, s.name, s.database);
        EXPECT_GE(c.local, atLeast) << s.name;
        EXPECT_EQ(c.missing, 0) << s.name;
        EXPECT_EQ(c.twice, 0) << s.name;
        EXPECT_EQ(c.extra, 0) << s.name;
        EXPECT_EQ(c.different, 0) << s.name << ": " << c.firstDifference;
        EXPECT_EQ(c.central, c.local) << s.name;
    }

    ScratchDir dir_;
    std::unique_ptr<PgServer> server_;
    int count_ = 0;
};

// The second half works over a connection of the station's own role. The admin made by initdb is a
// superuser, to whom row-level security and missing grants do not apply, so the same statements
// would prove nothing there.
TEST_F(Chain, CentralInitAgainChangesNothingAndEachStationWritesOnlyItsOwnRows) {
    std::string out, err;
    // SetUp has already run this command once, so here it meets a finished schema. It must
    // succeed, report the same version and leave a single version row.
    ASSERT_EQ(RunProgram({"central-init", "--central", server_->AdminConninfo()}, dir_, out, err), 0) << err;
    EXPECT_EQ(out, "central schema pbxlink at version 1\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(server_->Query("SELECT version FROM pbxlink.schema_version"), std::vector<std::string>{"1"});

    const Station a = MakeStation("split-1", "station_a");
    const Station b = MakeStation("zagreb-1", "station_b");
    // AddStation writes 32 hex digits and a newline; the cut drops the newline, which would
    // otherwise end up in the connection string.
    const std::string password = ReadFile(a.passwordFile).substr(0, 32);
    const std::string conninfo = server_->TcpConninfo(a.role) + " password=" + password;
    PGconn* conn = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    auto exec = [&](const std::string& sql) {
        PGresult* r = PQexec(conn, sql.c_str());
        // PQntuples counts returned rows, so an INSERT or UPDATE that succeeds reads "ok 0"
        // whatever number of rows it touched, and a SELECT reads "ok" with its row count. A
        // refusal comes back as the server's message, for the find calls below.
        std::string text = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK
                               ? "ok " + std::to_string(PQntuples(r))
                               : PQresultErrorMessage(r);
        PQclear(r);
        return text;
    };
    const std::string idA = server_->Query("SELECT id FROM pbxlink.stations WHERE name = 'split-1'")[0];
    const std::string idB = server_->Query("SELECT id FROM pbxlink.stations WHERE name = 'zagreb-1'")[0];
    // Starts with a comma because the station id goes in front of it; the same row can so be tried
    // under the station's own id and under a foreign one.
    const std::string row = ", 1, '2026-01-01 10:00:00', NULL, '101', '123', 5, 1, 0.25, 'EUR')";
    const std::string insert = "INSERT INTO pbxlink.call_records (station_id, record_id, call_start, received_at,"
                               " calling_extension, dialled_number, duration_seconds, pulses, cost, currency) VALUES (";
    EXPECT_EQ(exec(insert + idA + row), "ok 0");
    EXPECT_NE(exec(insert + idB + row).find("row-level security"), std::string::npos);
    // The role may insert calls but not read them back, not even the row it has just stored.
    EXPECT_NE(exec("SELECT * FROM pbxlink.call_records").find("permission denied"), std::string::npos);
    EXPECT_NE(exec("SELECT * FROM pbxlink.calls_by_month").find("permission denied"), std::string::npos);
    EXPECT_EQ(exec("SELECT id FROM pbxlink.stations"), "ok 1");  // its own row alone
    EXPECT_EQ(exec("UPDATE pbxlink.stations SET local_id = 'x' WHERE name = 'zagreb-1'"), "ok 0");
    // Rights on stations differ by column: the update of local_id above is let through, while
    // role, which ties a login to its station, can't be changed.
    EXPECT_NE(exec("UPDATE pbxlink.stations SET role = 'station_a' WHERE name = 'split-1'").find("permission denied"),
              std::string::npos);
    // Unlike the accepted insert above, this one names forwarded_at itself.
    EXPECT_NE(exec("INSERT INTO pbxlink.wake_up_reports (station_id, record_id, code, extension, status,"
                   " forwarded_at) VALUES (" + idA + ", 1, '03', '101', 'answered', now())")
                  .find("permission denied"),
              std::string::npos);
    PQfinish(conn);
    // Counted as admin, who sees the rows of all stations: of the inserts tried, just the first
    // one was stored.
    EXPECT_EQ(server_->Query("SELECT count(*) FROM pbxlink.call_records"), std::vector<std::string>{"1"});
    (void)b;
}

TEST_F(Chain, AConnectionStringWithAPasswordIsRefused) {
    std::string out, err;
    EXPECT_EQ(RunProgram({"--central", "host=127.0.0.1 password=secret dbname=chain", "--station-id", "a"}, dir_, out,
                         err),
              2);
    EXPECT_NE(err.find("holds a password"), std::string::npos) << err;
    // The complaint about the password must not repeat it, as stderr may end in a log.
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    EXPECT_EQ(RunProgram({"--central", "host=127.0.0.1 dbname=chain"}, dir_, out, err), 2);
    EXPECT_NE(err.find("--station-id"), std::string::npos) << err;
}

TEST_F(Chain, CentralDownFromTheStartForTenThousandRecordsThenUp) {
    const Station s = MakeStation("split-1", "station_a");
    // The server goes down after MakeStation, which needs it up to create the role and the
    // station's row.
    ASSERT_TRUE(server_->Stop());
    Prefill(s, 5000, 0, false);  // before the station had a central database
    Prefill(s, 5000, 40);
    const pid_t pid = Run(s, Args(s));
    ASSERT_TRUE(WaitUntil(20, [&] { return ReadFile(s.err).find("cannot reach the central database") != std::string::npos; }));
    std::string out, err;
    ASSERT_EQ(RunProgram({"status", "--json", "--database", s.database}, dir_, out, err), 0);
    // The text is a prefix on purpose. 5000 + 5000 + 40 records make 10040, and up to 59 calls
    // from the simulator still match. Had the first 5000, stored before there was an outbox, not
    // been queued, the number would start at 5040.
    EXPECT_NE(out.find("\"central\":{\"waiting\":100"), std::string::npos) << out;
    EXPECT_NE(out.find("\"last_error\":\"cannot reach the central database"), std::string::npos) << out;
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(server_->StartAgain());
    EXPECT_TRUE(WaitUntil(60, [&] { return Waiting(s) == 0; })) << Waiting(s);
    std::this_thread::sleep_for(1s);
    Stop(pid);
    const std::string hostOut = ReadFile(s.out);
    // Losing the central database must not touch the link to the exchange: no "link down" may
    // appear in the whole run.
    EXPECT_EQ(hostOut.find("host: link down"), std::string::npos) << hostOut;
    EXPECT_NE(hostOut.find("central: connected as station 'split-1'"), std::string::npos);
    EXPECT_GT(Count(s.database, "SELECT count(*) FROM call_records"), 10000);  // the exchange went on
    // Calls that came in between the last look at the outbox and the stop may still be waiting, so
    // a quiet run sends them before the comparison.
    Drain(s);
    ExpectSame(s, 10040);
    // In the order stored.
    const auto order = server_->Query("SELECT record_id FROM pbxlink.call_records ORDER BY forwarded_at, record_id");
    bool ascending = true;
    // Rows with equal forwarded_at are sorted by record_id, so an inversion here means that a
    // later record was forwarded at an earlier time. The ids are compared as numbers, because as
    // text "10" sorts before "9".
    for (size_t i = 1; i < order.size(); ++i) ascending = ascending && std::stoll(order[i - 1]) < std::stoll(order[i]);
    EXPECT_TRUE(ascending);
    const std::string password = ReadFile(s.passwordFile).substr(0, 32);
    ASSERT_EQ(RunProgram({"status", "--json", "--database", s.database}, dir_, out, err), 0);
    // The password may not show up in the host's output, its errors or the status report, even
    // after a long run of failed connections.
    for (const std::string& text : {ReadFile(s.out), ReadFile(s.err), out}) EXPECT_EQ(text.find(password), std::string::npos);
}

TEST_F(Chain, TheConnectionCutJustAfterCommitStoresNothingTwice) {
    const Station s = MakeStation("split-1", "station_a");
    Prefill(s, 3000, 20);
    // The proxy cuts at odd commits while it has cuts left, so 15 cuts fall on commits 1, 3, 5 and
    // so on up to 29.
    CommitCutProxy proxy(server_->port(), 15);
    const pid_t pid = Run(s, Args(s, proxy.port(), {"--central-batch", "100"}));
    // Both conditions are needed: an empty outbox alone could come before all the cuts were made,
    // and the cuts alone would leave records unsent.
    EXPECT_TRUE(WaitUntil(60, [&] { return proxy.cutsMade() >= 15 && Waiting(s) == 0; }))
        << proxy.cutsMade() << " cuts, " << Waiting(s) << " waiting";
    Stop(pid);
    EXPECT_NE(ReadFile(s.err).find("was not stored"), std::string::npos);
    Drain(s);
    ExpectSame(s, 3020);
    // 3020 records in batches of 100 need 31 commits whose answer arrives; the 15 that were cut
    // come on top, which makes at least 46.
    EXPECT_GE(proxy.commitsSeen(), 15 + 31);
}

TEST_F(Chain, KilledAtRandomMomentsOfSending) {
    const Station s = MakeStation("split-1", "station_a");
    Prefill(s, 0, 0);
    // A fixed seed gives the same series of delays in each run of the test, though where the kill
    // falls still depends on the machine's speed.
    std::mt19937 random(32);
    int hits = 0;  // kills that fell while the outbox was being sent
    for (int round = 0; round < 22; ++round) {
        Prefill(s, 600, round % 3);
        const long long before = Waiting(s);
        // StartProgram and not Run: Run waits for the start message, and by then much of the
        // sending could be over. Batches of 7 cut 600 records into at least 86 transactions, which
        // gives the kill many places to fall.
        const pid_t pid = StartProgram(Args(s, 0, {"--central-batch", "7"}), "/dev/null", s.out, s.err);
        // The count falling below its level before the start proves that sending has begun; the
        // random delay then counts from that moment.
        ASSERT_TRUE(WaitUntil(20, [&] { return Waiting(s) < before; })) << ReadFile(s.err);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
        // SIGKILL can't be handled, so the host gets no chance to finish a batch or note what it
        // sent.
        kill(pid, SIGKILL);
        WaitProgram(pid, 10);
        // Entries left over show that the kill came before the end of sending. They stay for the
        // next round, so later rounds begin with more than 600.
        if (Waiting(s) > 0) ++hits;
    }
    // Guards the test itself: if most kills came after the last batch, the comparison below would
    // show nothing about interrupted sending.
    EXPECT_GE(hits, 20);
    Drain(s);
    // The minimum counts the calls alone; the rounds also add 21 wake-up reports, from round % 3.
    ExpectSame(s, 22 * 600);
}

TEST_F(Chain, ServerRestartedDuringABatchAndRefusingWritesForAWhile) {
    const Station s = MakeStation("split-1", "station_a");
    Prefill(s, 8000, 0);
    const pid_t pid = Run(s, Args(s, 0, {"--central-batch", "200"}));
    // Fewer than 7000 of 8000 waiting means that over 1000 are already marked as sent, so the
    // restart hits a connection in full use.
    ASSERT_TRUE(WaitUntil(30, [&] { return Waiting(s) < 7000; }));
    ASSERT_TRUE(server_->Restart());
    server_->Exec("CREATE FUNCTION pbxlink.refuse() RETURNS trigger LANGUAGE plpgsql AS"
                  " $$ BEGIN RAISE EXCEPTION 'writes refused for maintenance'; END $$");
    // With no FOR EACH ROW the trigger fires once per statement, and the exception fails the whole
    // insert while the connection itself stays usable. This is a different failure from the
    // restart above.
    server_->Exec("CREATE TRIGGER refuse BEFORE INSERT ON pbxlink.call_records EXECUTE FUNCTION pbxlink.refuse()");
    ASSERT_TRUE(WaitUntil(20, [&] { return ReadFile(s.err).find("writes refused for maintenance") != std::string::npos; }));
    const long long held = Waiting(s);
    std::this_thread::sleep_for(2s);
    // While writes are refused nothing may be marked as sent. The count may grow, since the
    // simulator goes on storing calls.
    EXPECT_GE(Waiting(s), held);
    server_->Exec("DROP TRIGGER refuse ON pbxlink.call_records");
    EXPECT_TRUE(WaitUntil(60, [&] { return Waiting(s) == 0; })) << Waiting(s);
    Stop(pid);
    EXPECT_NE(ReadFile(s.out).find("central: forwarding again"), std::string::npos);
    Drain(s);
    ExpectSame(s, 8000);
}

TEST_F(Chain, RetentionPrunesNothingThatIsNotForwarded) {
    const Station s = MakeStation("split-1", "station_a");
    // Two groups of a hundred: this one is drained and so marked as sent, the next one stays
    // waiting.
    Prefill(s, 100, 0);
    Drain(s);
    Prefill(s, 100, 0);
    // All of it ten days old; the first hundred were sent then.
    const long long old = NowMs() - 10LL * 86400 * 1000;
    // The CASE keeps sent_ms NULL for waiting entries; setting it everywhere would mark the second
    // hundred as sent, and there would be nothing for retention to hold back.
    Exec(s, "UPDATE central_outbox SET queued_ms = " + std::to_string(old) +
                ", sent_ms = CASE WHEN sent_ms IS NULL THEN NULL ELSE " + std::to_string(old) + " END");
    const std::string alerted = dir_.Path("alerted");
    std::vector<std::string> args = Args(s, 1, {"--keep-days", "1", "--central-alert-after", "1",
                                                "--on-central-backlog", "/usr/bin/touch " + alerted});
    const pid_t pid = Run(s, args);  // port 1: no central database
    EXPECT_TRUE(WaitUntil(20, [&] { return access(alerted.c_str(), F_OK) == 0; }));
    Stop(pid);
    // The old entries that were sent must be gone. The bound just above the old timestamp leaves
    // out anything sent recently.
    EXPECT_EQ(Count(s.database, "SELECT count(*) FROM central_outbox WHERE sent_ms IS NOT NULL AND sent_ms < " +
                                    std::to_string(old + 1000)),
              0);
    // An exact match on queued_ms picks out the second hundred, whatever newer calls the simulator
    // has queued meanwhile.
    EXPECT_EQ(Count(s.database, "SELECT count(*) FROM central_outbox WHERE queued_ms = " + std::to_string(old)), 100);
    EXPECT_GE(Count(s.database, "SELECT count(*) FROM call_records"), 200);
    EXPECT_NE(ReadFile(s.out).find("retention holds back 100 record(s)"), std::string::npos) << ReadFile(s.out);
    std::string out, err;
    ASSERT_EQ(RunProgram({"status", "--database", s.database}, dir_, out, err), 0);
    EXPECT_NE(out.find("retention       holds back 100 record(s)"), std::string::npos) << out;
    // Without --keep-days and with the real server the held records go out at last, so the central
    // side ends with both groups.
    Drain(s);
    ExpectSame(s, 200);
}

TEST_F(Chain, ASecondStationClaimingATakenNameIsRefusedAndItsRecordsWait) {
    const Station first = MakeStation("split-1", "station_a");
    Prefill(first, 10, 0);
    Drain(first);
    Station second = MakeStation("split-1", "station_a", false);  // the same name and role, another database
    Prefill(second, 25, 0);
    const pid_t pid = Run(second, Args(second));
    EXPECT_TRUE(WaitUntil(20, [&] {
        return ReadFile(second.err).find("refused: the station name 'split-1' is already used by another station") !=
               std::string::npos;
    })) << ReadFile(second.err);
    Stop(pid);
    // Being refused must cost the second station nothing: its 25 records, and any simulated ones,
    // stay unsent.
    EXPECT_GE(Waiting(second), 25);
    // The comparison would reveal rows of the second station under the shared name: ids 11 to 25
    // would be extra, and ids 1 to 10 would clash with the first station's.
    ExpectSame(first, 10);
}

TEST_F(Chain, TwentyStationsAtOnceEachWithItsSimulator) {
    std::vector<Station> stations;
    for (int i = 0; i < 20; ++i)
        stations.push_back(MakeStation("hotel-" + std::to_string(i), "station_" + std::to_string(i)));
    std::vector<pid_t> pids;
    for (const auto& s : stations) pids.push_back(Run(s, Args(s, 0, {"--sim-calls", "3", "--sim-call-every", "150"})));
    std::this_thread::sleep_for(6s);
    // All are signalled before any is waited for, so the twenty shut down side by side. Stop would
    // end them one after another.
    for (pid_t pid : pids) kill(pid, SIGTERM);
    for (pid_t pid : pids) EXPECT_EQ(WaitProgram(pid, 30), 0);
    pids.clear();
    // The same as Drain, but with all stations running together, so the catching up is concurrent
    // too.
    for (auto& s : stations) {
        std::vector<std::string> args = Args(s);
        args.back() = "0";
        pids.push_back(Run(s, args));
    }
    for (const auto& s : stations) EXPECT_TRUE(WaitUntil(60, [&] { return Waiting(s) == 0; })) << s.name;
    for (pid_t pid : pids) Stop(pid);
    for (const auto& s : stations) ExpectSame(s, 3);
}

TEST_F(Chain, ChainReportSumsTheMonthFromTheViewsAtTheMinorUnit) {
    const Station a = MakeStation("split-1", "station_a");
    const Station b = MakeStation("zagreb-1", "station_b");
    Prefill(a, 300, 0);
    Prefill(b, 450, 0);
    Drain(a);
    Drain(b);
    ExpectSame(a, 300);
    ExpectSame(b, 450);
    server_->Exec("CREATE ROLE head_office LOGIN PASSWORD 'reports-only-9f2' IN ROLE pbxlink_report");
    const std::string passwordFile = dir_.Path("report.password");
    WriteFile(passwordFile, "reports-only-9f2\n");
    chmod(passwordFile.c_str(), 0600);
    const std::vector<std::string> report{"chain-report", "--central", server_->TcpConninfo("head_office"),
                                          "--central-password-file", passwordFile, "--month", "2026-01"};
    std::string out, err;
    // Works on a copy, so each call starts from the same base arguments.
    auto withArgs = [&](std::vector<std::string> more) {
        std::vector<std::string> args = report;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    ASSERT_EQ(RunProgram(withArgs({"--csv"}), dir_, out, err), 0) << err;
    // The station's own sums, rounded once at the currency's minor unit.
    std::string expected = "station,currency,calls,pulses,cost\r\n";
    // The order must be that of the report, since the texts are compared whole: stations by name,
    // then currency with the empty one first. The 300 calls of split-1 fall into 100 without
    // currency, 160 in EUR and 40 in JPY.
    for (const Station* s : {&a, &b}) {
        for (const auto& row : Rows(s->database,
                 "SELECT ifnull(currency, ''), count(*), sum(pulses), sum(cost_micros) FROM call_records"
                 " GROUP BY 1 ORDER BY 1")) {
            std::vector<std::string> f;
            std::stringstream in(row);
            for (std::string part; std::getline(in, part, '|');) f.push_back(part);
            // The currency is tested first because the sum of a group without costs is NULL, which
            // stoll can't read. The CSV leaves that cost empty and does not show zero.
            const std::string cost = f[0].empty() ? "" : FormatMoney(std::stoll(f[3]), f[0]);
            expected += "\"" + s->name + "\",\"" + f[0] + "\"," + f[1] + "," + f[2] + "," + cost + "\r\n";
        }
    }
    EXPECT_EQ(out, expected);
    ASSERT_EQ(RunProgram(withArgs({"--by", "extension", "--json"}), dir_, out, err), 0) << err;
    EXPECT_NE(out.find("\"extension\": \"101\""), std::string::npos) << out;
    ASSERT_EQ(RunProgram(withArgs({"--by", "day"}), dir_, out, err), 0) << err;
    // rfind with position 0 looks at the start alone, so this checks that the table begins with
    // its title and header line.
    EXPECT_EQ(out.rfind("Calls of 2026-01\nday         calls  pulses", 0), 0u) << out;
    // The stations' roles read nothing of it.
    ASSERT_EQ(RunProgram({"chain-report", "--central", server_->TcpConninfo(a.role), "--central-password-file",
                          a.passwordFile, "--month", "2026-01"},
                         dir_, out, err),
              1);
    EXPECT_NE(err.find("permission denied"), std::string::npos) << err;
}

TEST(ChainFigures, MetricsShowTheOutbox) {
    StationMetrics m;
    // With the default figures, central not enabled, no such line may appear at all, rather than
    // appear with zeros.
    EXPECT_EQ(MetricsText(m).find("pbxlink_central"), std::string::npos);
    m.central.enabled = true;
    m.central.waiting = 3;
    // 5000 ms in the past must come out as 5 whole seconds; the few milliseconds until MetricsText
    // runs must not change it.
    m.central.oldestQueuedMs = NowMs() - 5000;
    m.central.sentTotal = 12;
    m.central.errorsTotal = 2;
    const std::string text = MetricsText(m);
    // The line breaks on both sides pin a complete sample line, so 3 can't match the start of 30.
    EXPECT_NE(text.find("\npbxlink_central_backlog 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npbxlink_central_oldest_seconds 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npbxlink_central_sent_total 12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npbxlink_central_errors_total 2\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace pbxhost::testing
