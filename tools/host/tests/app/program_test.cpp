// The program as an operator runs it: stopped by a signal, exported to CSV.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "support/program_support.h"

namespace pbxhost::testing {
namespace {

// The number of simulated calls depends on timing, so the test never expects a fixed count. It
// takes the count of acknowledged calls from the output and holds the database and the summary to
// that same number.
TEST(Program, SigtermEndsTheRunWithNothingLostAndASummary) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    WriteFile(dir.Path("orders.txt"), "wake 1205 07:45\nclass 102 31\nwake 1205 7:5\n");
    // After the option list come the files for standard input, output and errors. orders.txt is
    // passed both by name and as standard input, which "--commands -" reads.
    const pid_t pid = StartProgram({"--database", db, "--commands", dir.Path("orders.txt"), "--commands", "-",
                             "--read-timeout", "300", "--retry-interval", "1", "--sim-calls", "3", "--sim-call-every",
                             "1500", "--sim-wakeup-at-once"},
                            dir.Path("orders.txt"), dir.Path("out.txt"), dir.Path("err.txt"));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::seconds(8));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = WaitProgram(pid, 10);
    const std::string out = ReadFile(dir.Path("out.txt"));
    const std::string err = ReadFile(dir.Path("err.txt"));
    // A program that died of the signal, instead of handling it, fails here. WEXITSTATUS below has
    // a meaning only once WIFEXITED holds.
    ASSERT_TRUE(WIFEXITED(status)) << out << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out << err;
    // Closed cleanly: nothing left in the write-ahead log (kept, empty, for readers).
    EXPECT_EQ(std::filesystem::file_size(db + "-wal"), 0u);

    // The bad line was named; the file's good lines and stdin's (the same
    // file again) were queued.
    EXPECT_NE(err.find(":3: the time must be HH:MM, not '7:5'; line ignored"), std::string::npos) << err;
    // Two of the three lines are good and the file is read twice: 2 x 2 = 4.
    EXPECT_EQ(Count(db, "SELECT count(*) FROM commands"), 4);
    // Every call record the exchange saw acknowledged is in the database.
    const std::regex acknowledged(R"(#\d+ 00 call .*: acknowledged)");
    // The dot does not match a line end, so each match stays within one line of output. A
    // default-made iterator marks the end.
    const long shown = std::distance(std::sregex_iterator(out.begin(), out.end(), acknowledged), std::sregex_iterator());
    EXPECT_GE(shown, 2) << out;
    EXPECT_EQ(Count(db, "SELECT count(*) FROM call_records"), shown) << out;
    // The " (" after the number makes the match exact: without it, 2 would also be found in 21.
    EXPECT_NE(out.find("Summary\n  calls charged       " + std::to_string(shown) + " ("), std::string::npos) << out;
    EXPECT_NE(out.find("  commands done       "), std::string::npos);
    EXPECT_NE(out.find("Poslano je: Buđenje za 1205 u 07:45"), std::string::npos) << out;
}

TEST(Program, ExportWritesTheCallsAsCsv) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    std::string out, err;
    ASSERT_EQ(RunProgram({"--database", db, "--duration", "4", "--read-timeout", "300", "--sim-calls", "3"}, dir, out, err), 0)
        << out << err;
    const long long calls = Count(db, "SELECT count(*) FROM call_records");
    ASSERT_GE(calls, 1) << out;
    // The day comes from a stored call, not from the clock, so a run that crosses midnight still
    // asks for a day that has a call. The check above ensures there is a row for at(0).
    const std::string day = Rows(db, "SELECT substr(call_start, 1, 10) FROM call_records LIMIT 1").at(0);
    const std::string csv = dir.Path("calls.csv");
    ASSERT_EQ(RunProgram({"export", "--database", db, "--from", day, "--to", day, "--output", csv}, dir, out, err), 0) << err;
    const std::string text = ReadFile(csv);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("id,call_start,received_at,calling_extension,dialled_number,duration_seconds,pulses,cost,currency\r\n", 0), 0u);
    const long long lines = std::count(text.begin(), text.end(), '\n');
    // One line is the header: three calls on that day make four lines.
    EXPECT_EQ(lines, 1 + Count(db, "SELECT count(*) FROM call_records WHERE call_start LIKE '" + day + "%'"));
    EXPECT_NE(err.find("call record(s)"), std::string::npos);

    // The exit status tells the failures apart: 1 for a database that is not there, 2 for a wrong
    // option, 4 for a driver or password file that cannot be read.
    EXPECT_EQ(RunProgram({"export", "--database", dir.Path("none.db")}, dir, out, err), 1);
    EXPECT_EQ(RunProgram({"--baud", "12"}, dir, out, err), 2);
    EXPECT_NE(err.find("pbxlink-host: --baud: 12 is not one of"), std::string::npos) << err;
    EXPECT_EQ(RunProgram({"--library", dir.Path("none.so"), "--database", db}, dir, out, err), 4);
    EXPECT_NE(err.find("cannot load the driver"), std::string::npos) << err;
    EXPECT_EQ(RunProgram({"--central", "host=127.0.0.1 port=1 dbname=x", "--station-id", "a", "--central-password-file",
                          dir.Path("none.password"), "--database", db},
                         dir, out, err),
              4);
    EXPECT_NE(err.find("cannot read the central password file"), std::string::npos) << err;
}

TEST(Program, VersionIsTheProjectsAndOpensNothing) {
    ScratchDir dir;
    std::string out, err;
    ASSERT_EQ(RunProgram({"--version", "--database", dir.Path("v.db")}, dir, out, err), 0) << err;
    EXPECT_EQ(out, "pbxlink-host " PBXLINK_PROJECT_VERSION "\n");
    // A database path was given as well, and must not have been created.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("v.db")));
}

}  // namespace
}  // namespace pbxhost::testing
