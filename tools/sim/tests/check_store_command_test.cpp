// pbxlink-sim --ledger and check-store as a user runs them: files written,
// read, and the exit status of each outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "ledger_csv.h"

namespace {

// Runs the built pbxlink-sim as a child process and judges it by exit status, printed text and the
// files it leaves. SetUp makes a fresh temporary directory before each test and TearDown removes
// it, so the files of one test can't reach another. For check-store the tests write a ledger and a
// store file first, then expect 0 for a match, 1 for a store that differs and 2 for bad input. The
// last test goes the other way: the simulator writes the ledger and the test reads it back.
class CheckStoreCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/pbxlink-check-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // With an error_code remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a child opens it. An existing file of that name is replaced.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    std::string dir_;
};

const std::string kLedger = std::string(pbxsim::kLedgerCsvHeader) + "\n" +
                            "report,1,001,00,101,0123456,2024-03-14 09:02:55,125,7,,,,a,yes,acknowledged\n"
                            "report,2,002,40,103,,,,,2024-03-15 06:30,Y,,,yes,acknowledged\n";
// A store row repeats fields four to eleven of its ledger row: "00,101,0123456,..." for the first
// report in kLedger, "40,103,..." for the second.
const std::string kHeader = "kind,extension,number,start,duration,pulses,wake_up,status\n";

TEST_F(CheckStoreCommand, ExitStatusSaysWhetherTheStoreHoldsEveryReportOnce) {
    const std::string ledger = Write("ledger.csv", kLedger);
    // In the first case the extension is "103 " with a trailing blank and still matches. The
    // second leaves the wake-up out, and the third holds the call twice.
    const struct {
        std::string store;
        int status;
        std::string tail;
    } cases[] = {
        {kHeader + "00,101,0123456,2024-03-14 09:02:55,125,7,,\n40,103 ,,,,,2024-03-15 06:30,Y\n", 0,
         "missing 0\ntwice 0\ndiffers 0\n"},
        {kHeader + "00,101,0123456,2024-03-14 09:02:55,125,7,,\n", 1, "missing 1\ntwice 0\ndiffers 0\n"},
        {kHeader + "00,101,0123456,2024-03-14 09:02:55,125,7,,\n00,101,0123456,2024-03-14 09:02:55,125,7,,\n"
                   "40,103,,,,,2024-03-15 06:30,Y\n",
         1, "missing 0\ntwice 1\ndiffers 0\n"},
    };
    for (const auto& c : cases) {
        simtest::ChildProcess check(PBXLINK_SIM_COMMAND,
                                    {"check-store", "--ledger", ledger, "--store", Write("store.csv", c.store)});
        EXPECT_EQ(check.Wait(), c.status) << check.Output() << check.Errors();
        const std::string& out = check.Output();
        // Without this check a shorter output would wrap the unsigned subtraction below and make
        // substr throw.
        ASSERT_GE(out.size(), c.tail.size());
        EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail);
    }
}

TEST_F(CheckStoreCommand, ABadCommandLineOrFileIsStatus2) {
    const std::string ledger = Write("ledger.csv", kLedger);
    const std::vector<std::vector<std::string>> lines = {
        {"check-store"},
        {"check-store", "--ledger", ledger},
        {"check-store", "--ledger", ledger, "--store", dir_ + "/none.csv"},
        {"check-store", "--ledger", ledger, "--store", Write("bad.csv", "kind,number\n00,1\n")},
        {"check-store", "--ledger", ledger, "--store", ledger, "--extra"},
    };
    for (const auto& args : lines) {
        simtest::ChildProcess check(PBXLINK_SIM_COMMAND, args);
        EXPECT_EQ(check.Wait(), 2) << args.back();
        // rfind from position 0 can match at the start alone, so this is a prefix test.
        EXPECT_EQ(check.Errors().rfind("pbxlink-sim check-store: ", 0), 0u) << check.Errors();
    }
}

TEST_F(CheckStoreCommand, LedgerOptionWritesTheCsvAtTheEnd) {
    const std::string path = dir_ + "/ledger.csv";
    simtest::ChildProcess sim(PBXLINK_SIM_COMMAND, {"--tcp", "0", "--report", "43", "--report", "31", "--exit-after", "0.3", "--quiet",
                                                    "--ledger", path});
    EXPECT_EQ(sim.Wait(), 0) << sim.Errors();
    const std::string text = Read(path);
    EXPECT_EQ(text.substr(0, text.find('\n')), pbxsim::kLedgerCsvHeader);
    // Two reports, never asked for: waiting.
    size_t lines = 0, waiting = 0;
    // Counts line ends: the header and two reports make 3, and the last row must end its line too.
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) ++lines;
    for (size_t at = 0; (at = text.find("\"waiting\"", at)) != std::string::npos; ++at) ++waiting;
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(waiting, 2u);

    simtest::ChildProcess unwritable(PBXLINK_SIM_COMMAND, {"--tcp", "0", "--exit-after", "0.2", "--quiet", "--ledger",
                                                           dir_ + "/no/such/dir/ledger.csv"});
    EXPECT_EQ(unwritable.Wait(), 1);
    EXPECT_NE(unwritable.Errors().find("cannot write the ledger"), std::string::npos) << unwritable.Errors();
}

}  // namespace
