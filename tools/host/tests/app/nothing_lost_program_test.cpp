// What the program must not lose or change: a full disk, a report the
// exchange sends twice, a database it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/program_support.h"
#include "support/test_exchange.h"

namespace pbxhost::testing {
namespace {

// Writes until not one more byte fits.
void FillDisk(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A fatal assertion leaves only this function. The calling test would go on with the disk not
    // filled.
    ASSERT_GE(fd, 0);
    std::string chunk(65536, 'x');
    // When a chunk no longer fits whole, the next try is half as large, from 65536 bytes down to a
    // single byte. Stopping at the large size could leave room enough for a small record.
    for (size_t size = chunk.size(); size > 0; size /= 2) {
        while (write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    close(fd);
}

// Mounts in its constructor and unmounts in its destructor. Declare it after the ScratchDir that
// holds its path: locals are destroyed in reverse order, so the unmount then comes first.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& path) : path_(path) {
        mkdir(path.c_str(), 0700);
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=2m") == 0) mounted_ = true;
        else why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        // A detached unmount succeeds even while a process still has a file open there, as a host
        // left over from a failed test might.
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

private:
    std::string path_;
    bool mounted_ = false;
    std::string why_;
};

TEST(NothingLost, ARecordTheFullDiskRefusedArrivesOnceSpaceIsFree) {
    ScratchDir dir;
    SmallDisk disk(dir.Path("disk"));
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs to fill (" << disk.why() << "; needs root)";
    // Only the database lies on the small disk. The program's output goes to the folder outside
    // it, so its messages can still be written when the disk is full.
    const std::string db = dir.Path("disk/host.db");
    TestExchange exchange;
    const auto args = HostOn(exchange.port(), db);

    pid_t pid = StartProgram(args, "/dev/null", dir.Path("out.txt"), dir.Path("err.txt"));
    ASSERT_GT(pid, 0);
    // Two polls show that the host is up and talking to the exchange before the space is taken
    // away.
    ASSERT_TRUE(WaitUntil(20, [&] { return exchange.polls() >= 2; }));
    // The disk is filled before the report is queued, or the record might be stored while there
    // was still room.
    FillDisk(dir.Path("disk/filler"));
    exchange.AddReport(TestCallBody(3));
    // No signal is sent: the host has to end by itself, with status 3, when it cannot store the
    // record.
    int status = WaitProgram(pid, 30);
    const std::string err = ReadFile(dir.Path("err.txt"));
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 3) << err;
    EXPECT_NE(err.find("host: NOT STORED ("), std::string::npos) << err;
    EXPECT_NE(err.find("call from 101 to 00385215553, started 2026-03-14 10:21:57, 63 s, 5 pulses"),
              std::string::npos) << err;
    // Not acknowledged: the exchange keeps it.
    EXPECT_GE(exchange.sends(0), 1u);
    EXPECT_EQ(exchange.acknowledged(0), 0u);

    // Frees the space and starts the host again with the same arguments. The report is not queued
    // a second time, so it can only come from the exchange still holding it.
    unlink(dir.Path("disk/filler").c_str());
    pid = StartProgram(args, "/dev/null", dir.Path("out.txt"), dir.Path("err.txt"));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitUntil(30, [&] { return exchange.acknowledged(0) > 0; }));
    kill(pid, SIGTERM);
    status = WaitProgram(pid, 20);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir.Path("err.txt"));
    EXPECT_EQ(Rows(db, "SELECT calling_extension, dialled_number, duration_seconds, pulses FROM call_records"),
              std::vector<std::string>{"101|00385215553|63|5"});
}

TEST(NothingLost, AWakeUpReportSentAgainIsStoredOnce) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    TestExchange exchange;
    exchange.AddReport(TestWakeUpBody("1205"));
    exchange.AddReport(TestCallBody(4));
    // Makes the exchange miss the first acknowledgement of each report, so that both are sent
    // again after the host has stored them.
    exchange.MissFirstAck(0);
    exchange.MissFirstAck(1);
    const pid_t pid = StartProgram(HostOn(exchange.port(), db), "/dev/null", dir.Path("out.txt"), dir.Path("err.txt"));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitUntil(30, [&] { return exchange.AllAcknowledged(); }));
    kill(pid, SIGTERM);
    const int status = WaitProgram(pid, 20);
    const std::string out = ReadFile(dir.Path("out.txt"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    // Two sends prove that the repeat took place. Without it, the single rows counted below would
    // show nothing.
    EXPECT_EQ(exchange.sends(0), 2u);
    EXPECT_EQ(exchange.sends(1), 2u);
    EXPECT_EQ(Count(db, "SELECT count(*) FROM wake_up_reports"), 1);
    EXPECT_EQ(Count(db, "SELECT count(*) FROM call_records"), 1);
    EXPECT_NE(out.find("host: already stored, sent again by the exchange: wake-up report 40 for 1205"),
              std::string::npos) << out;
}

TEST(NothingLost, ADatabaseTheHostRefusesIsLeftAsItWas) {
    ScratchDir dir;
    const std::string db = dir.Path("newer.db");
    {
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        // Gives the file schema number 9, which the host must recognise as newer than its own.
        ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE later (x); INSERT INTO later VALUES (1); PRAGMA user_version = 9",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(handle);
    }
    const std::string before = ReadFile(db);
    std::string out, err;
    // Covers commands that would write to the database as well as those that only read it. The
    // duration on the first keeps a run that is wrongly accepted from going on without end.
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"--database", db, "--duration", "2"},
             {"status", "--database", db},
             {"queue", "wake", "101", "07:30", "--database", db},
             {"export", "--database", db},
             {"bill", "--extension", "101", "--from", "2026-01-01", "--to", "2026-01-31", "--database", db},
             {"backup", "--database", db, "--output", dir.Path("copy.db")}}) {
        EXPECT_EQ(RunProgram(command, dir, out, err), 1) << command[0] << ": " << err;
        EXPECT_NE(err.find("made by a newer pbxlink-host (schema 9)"), std::string::npos) << command[0] << ": " << err;
        // Compared byte for byte, so even a changed header would show. The check after it looks
        // for a write-ahead log left beside the file.
        EXPECT_EQ(ReadFile(db), before) << command[0];
        EXPECT_FALSE(std::filesystem::exists(db + "-wal")) << command[0];
    }
    // The backup must be refused before it creates its output.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("copy.db")));
}

}  // namespace
}  // namespace pbxhost::testing
