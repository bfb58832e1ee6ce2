// Watching the station: status as a user who may only read the database,
// after a host was killed, the running host's word to systemd and its
// watchdog, the permissions of a backup.
#include <gtest/gtest.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "link/trace_file.h"
#include "support/program_support.h"
#include "support/test_exchange.h"

namespace pbxhost::testing {
namespace {

// Runs the built host, status, backup and trace programs as child processes and judges them by
// what they leave outside: exit codes, output files, database rows, datagrams and file modes. A
// host that outlives a failed ASSERT is held in a Started, whose destructor kills and reaps it. A
// test that has reaped the host itself sets pid to -1 first, since the kernel may have given that
// number to another process. Environment variables and the umask belong to the whole test process
// and pass to its children, so they are set just around a start and then put back.
struct Started {
    pid_t pid = -1;
    ~Started() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A status command as the user nobody, who may read the files but not
// write them or the directory. Without root, the files are made read-only
// for this user instead.
int StatusAsReader(const std::string& db, const ScratchDir& outputs, std::string& out, std::string& err) {
    std::vector<std::string> args{"status", "--json", "--database", db};
    std::string program = PBXLINK_HOST_PROGRAM;
    // Root passes file permission checks whatever the mode bits say, so the read-only modes would
    // prove nothing. setpriv drops user, group and extra groups, then runs the program named after
    // its own options with the rest of the arguments.
    if (geteuid() == 0) {
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", PBXLINK_HOST_PROGRAM});
        program = "/usr/bin/setpriv";
    }
    const pid_t pid = StartProgram(args, "/dev/null", outputs.Path("out.txt"), outputs.Path("err.txt"), program);
    const int status = WaitProgram(pid, 30);
    out = ReadFile(outputs.Path("out.txt"));
    err = ReadFile(outputs.Path("err.txt"));
    // A status command ended by a signal gives -1, which no exit code can equal, so a crash also
    // fails the comparison with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Covers the database and the two files SQLite keeps beside it in WAL mode; the empty suffix is
// the database itself. The directory loses its write bit too, so a reader can't create a missing
// -wal or -shm. The results of chmod are not looked at, so a suffix without a file is passed over.
void MakeReadOnly(const ScratchDir& dir, const std::string& db, bool readOnly) {
    for (const char* end : {"", "-wal", "-shm"}) chmod((db + end).c_str(), readOnly ? 0444 : 0644);
    chmod(dir.Path("").c_str(), readOnly ? 0555 : 0755);
}

TEST(StationWatch, StatusReadsADatabaseTheUserMayOnlyRead) {
    // The second directory takes what the status command and the host's error stream write,
    // because the first is made read-only while the test runs.
    ScratchDir dir, outputs;
    const std::string db = dir.Path("host.db");
    TestExchange exchange;
    exchange.AddReport(TestCallBody(1));
    Started host;
    host.pid = StartProgram(HostOn(exchange.port(), db), "/dev/null", dir.Path("host-out.txt"), outputs.Path("host-err.txt"));
    // Waiting for the acknowledgement makes sure the one call has been dealt with before status is
    // asked for calls_today.
    ASSERT_TRUE(WaitUntil(20, [&] { return exchange.AllAcknowledged() && exchange.polls() >= 3; }));

    std::string out, err;
    MakeReadOnly(dir, db, true);
    EXPECT_EQ(StatusAsReader(db, outputs, out, err), 0) << err;
    EXPECT_TRUE(Has(out, "\"host_running\":true")) << out;
    EXPECT_TRUE(Has(out, "\"calls_today\":1")) << out;
    // Made writable again before the host is stopped, so that its last writes and the closing of
    // the database meet ordinary permissions.
    MakeReadOnly(dir, db, false);

    kill(host.pid, SIGTERM);
    const int status = WaitProgram(host.pid, 20);
    host.pid = -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The last writer has gone: its log and index stay for those who read.
    MakeReadOnly(dir, db, true);
    EXPECT_EQ(StatusAsReader(db, outputs, out, err), 0) << err;
    EXPECT_TRUE(Has(out, "\"host_running\":false")) << out;
    EXPECT_TRUE(Has(out, "\"calls_today\":1")) << out;
    MakeReadOnly(dir, db, false);
}

TEST(StationWatch, AfterAKillStatusSaysNoHostRunsAndWhatItLastKnew) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    TestExchange exchange;
    Started host;
    host.pid = StartProgram(HostOn(exchange.port(), db), "/dev/null", dir.Path("host-out.txt"), dir.Path("host-err.txt"));
    ASSERT_TRUE(WaitUntil(20, [&] { return exchange.polls() >= 3; }));
    // Fixes the starting point: the row says answering before the kill. SIGKILL can't be caught,
    // so the host has no chance to correct it, and status has to find out for itself that the row
    // is out of date.
    ASSERT_EQ(Count(db, "SELECT count(*) FROM station_state WHERE link = 'answering'"), 1);
    kill(host.pid, SIGKILL);
    // Reaped before status runs, so the killed host is entirely gone and not left as a zombie that
    // still holds its process number.
    waitpid(host.pid, nullptr, 0);
    host.pid = -1;

    std::string out, err;
    ASSERT_EQ(RunProgram({"status", "--json", "--database", db}, dir, out, err), 0) << err;
    for (const char* part : {"\"host_running\":false", "\"driver_running\":false", "\"link\":\"stopped\"",
                             "\"link_since\":null",
                             "\"link_detail\":\"the host ended without stopping; it last knew: answering since "})
        EXPECT_TRUE(Has(out, part)) << part << " in " << out;
    // The same state again in the text form, which has its own wording: "not driven" where the
    // JSON says "stopped".
    ASSERT_EQ(RunProgram({"status", "--database", db}, dir, out, err), 0) << err;
    EXPECT_TRUE(Has(out, "host            not running\n")) << out;
    EXPECT_TRUE(Has(out, "link            not driven (the host ended without stopping; it last knew: answering since "))
        << out;
}

// What the host sends to systemd's notification socket.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; the zeroed address then supplies the
        // closing null.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // A receive gives up after 100,000 microseconds, 0.1 s, so that Gather looks at its
        // deadline even when nothing arrives.
        timeval wait{0, 100000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~NotifySocket() { close(fd_); }
    // Every message that came within the time, in order.
    std::vector<std::string> Gather(std::chrono::milliseconds time) {
        std::vector<std::string> messages;
        const auto until = std::chrono::steady_clock::now() + time;
        // Runs for the whole time even if messages come early, and may overrun by one receive
        // timeout. A timeout gives -1 and adds nothing.
        while (std::chrono::steady_clock::now() < until) {
            char buffer[512];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) messages.emplace_back(buffer, static_cast<size_t>(n));
        }
        return messages;
    }

private:
    std::string path_;
    int fd_ = -1;
};

// Compares whole messages, so a STATUS line sent in the same datagram as READY=1 is not counted as
// a status message of its own.
int CountOf(const std::vector<std::string>& messages, const std::string& message) {
    int n = 0;
    for (const auto& m : messages) n += m == message ? 1 : 0;
    return n;
}

// As systemd starts a Type=notify unit with WatchdogSec=4.
class UnderSystemd {
public:
    explicit UnderSystemd(const std::string& socket) {
        setenv("NOTIFY_SOCKET", socket.c_str(), 1);
        setenv("WATCHDOG_USEC", "4000000", 1);
    }
    ~UnderSystemd() {
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
    }
};

TEST(StationWatch, UnderSystemdTheHostSaysReadyFeedsTheWatchdogAndRefreshesItsRow) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    NotifySocket notify(dir.Path("notify"));
    TestExchange exchange;
    Started host;
    {
        UnderSystemd systemd(dir.Path("notify"));
        host.pid = StartProgram(HostOn(exchange.port(), db), "/dev/null", dir.Path("out.txt"), dir.Path("err.txt"));
    }
    ASSERT_TRUE(WaitUntil(20, [&] { return exchange.polls() >= 2; }));
    // Read before the 5 s of gathering and compared afterwards: a different updated_at shows that
    // the row is written again while the link simply goes on answering.
    const auto first = Rows(db, "SELECT updated_at FROM station_state");
    const auto messages = notify.Gather(std::chrono::milliseconds(5000));
    int ready = 0;
    // rfind with position 0 tests only the beginning, so READY counts whatever link state follows
    // it in the same message.
    for (const auto& m : messages) ready += m.rfind("READY=1\nSTATUS=link ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(CountOf(messages, "STATUS=link answering"), 1);
    // A ping every half of the watchdog's 4 s.
    EXPECT_GE(CountOf(messages, "WATCHDOG=1"), 2);
    EXPECT_NE(Rows(db, "SELECT updated_at FROM station_state"), first);

    kill(host.pid, SIGTERM);
    const int status = WaitProgram(host.pid, 20);
    host.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Gathered after the host has exited: a datagram already sent stays queued in this socket, so
    // a short time is enough.
    EXPECT_EQ(CountOf(notify.Gather(std::chrono::milliseconds(200)), "STOPPING=1"), 1);
}

TEST(StationWatch, ADriverThatHangsLeavesTheWatchdogUnfed) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    NotifySocket notify(dir.Path("notify"));
    TestExchange exchange;
    Started host;
    {
        UnderSystemd systemd(dir.Path("notify"));
        auto args = HostOn(exchange.port(), db);
        // Has the host load a driver that hangs; the destructor of Started ends this host, as the
        // test never stops it in the ordinary way.
        args.insert(args.end(), {"--library", HANGING_DRIVER_PATH});
        host.pid = StartProgram(args, "/dev/null", dir.Path("out.txt"), dir.Path("err.txt"));
    }
    // Fed while a read could still be under way (0.3 s and a margin of 10 s).
    const auto early = notify.Gather(std::chrono::milliseconds(7000));
    EXPECT_GE(CountOf(early, "WATCHDOG=1"), 2);
    ASSERT_TRUE(WaitUntil(20, [&] { return Has(ReadFile(dir.Path("err.txt")), "no sign of life"); }))
        << ReadFile(dir.Path("err.txt"));
    EXPECT_TRUE(Has(ReadFile(dir.Path("err.txt")), " s; the watchdog is no longer fed\n")) << ReadFile(dir.Path("err.txt"));
    // Empties the queue of pings sent while the test was waiting for the error line. Without this
    // they would be counted below as sent after the feeding stopped. The 5 s that follow would
    // hold two pings if it went on.
    notify.Gather(std::chrono::milliseconds(200));
    EXPECT_EQ(CountOf(notify.Gather(std::chrono::milliseconds(5000)), "WATCHDOG=1"), 0);
}

TEST(StationWatch, TheHostWritesTheTraceInItsDirectoryForTheTraceReader) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    const std::string traces = dir.Path("trace");
    TestExchange exchange;
    exchange.AddReport(TestCallBody(1));
    // A day older than kept, beside a file that is no trace.
    ASSERT_EQ(mkdir(traces.c_str(), 0750), 0);
    // The file has only just been written, so its modification time is recent; it can be found too
    // old for 30 days only by the date in its name.
    WriteFile(traces + "/PKT_20000101.TXT", "old");
    WriteFile(traces + "/notes.txt", "kept");
    auto args = HostOn(exchange.port(), db);
    args.insert(args.end(), {"--trace-dir", traces, "--keep-days", "30"});
    Started host;
    host.pid = StartProgram(args, "/dev/null", dir.Path("out.txt"), dir.Path("err.txt"));
    ASSERT_TRUE(WaitUntil(20, [&] { return exchange.AllAcknowledged() && exchange.polls() >= 3; }));
    // Stopped before the trace is read, so the file is complete and no longer being written.
    kill(host.pid, SIGTERM);
    const int status = WaitProgram(host.pid, 20);
    host.pid = -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(dir.Path("err.txt"));

    EXPECT_FALSE(std::filesystem::exists(traces + "/PKT_20000101.TXT"));
    EXPECT_TRUE(std::filesystem::exists(traces + "/notes.txt"));
    const std::string day = traces + "/" + TraceFile::DayFileName(time(nullptr));
    const std::string text = ReadFile(day);
    // The report frame, then the ACK the host let go once the call was stored.
    EXPECT_TRUE(Has(text, " RX: t")) << text;
    EXPECT_TRUE(Has(text, "<03>")) << text;
    EXPECT_TRUE(Has(text, " TX: <06>")) << text;
    // Has tells upper from lower case here: the report frame was found as "RX: t", and "RX: T" is
    // what an empty poll's answer would show.
    EXPECT_FALSE(Has(text, "RX: T")) << "polls with nothing to report are left out: " << text;

    // The trace program must accept the file exactly as the host wrote it, which ties the writer's
    // format to the reader's.
    const pid_t reader = StartProgram({"--csv", day}, "/dev/null", dir.Path("csv.txt"), dir.Path("csv-err.txt"),
                                      PBXLINK_TRACE_PROGRAM);
    const int read = WaitProgram(reader, 20);
    EXPECT_TRUE(WIFEXITED(read) && WEXITSTATUS(read) == 0) << ReadFile(dir.Path("csv-err.txt"));
    EXPECT_TRUE(Has(ReadFile(dir.Path("csv.txt")), "101")) << ReadFile(dir.Path("csv.txt"));
}

TEST(StationWatch, ATraceDirectoryThatCannotBeUsedStopsTheStartBeforeTheLink) {
    ScratchDir dir;
    WriteFile(dir.Path("a-file"), "");
    TestExchange exchange;
    std::string out, err;
    // Two ways to be unusable: a path that is an ordinary file, and one whose parent directory
    // does not exist.
    for (const std::string& bad : {dir.Path("a-file"), dir.Path("no/such")}) {
        auto args = HostOn(exchange.port(), dir.Path("host.db"));
        // The duration bounds the run should the host start after all, so the test then fails on
        // the exit code and does not hang.
        args.insert(args.end(), {"--trace-dir", bad, "--duration", "5"});
        EXPECT_EQ(RunProgram(args, dir, out, err), 4) << bad;
        EXPECT_TRUE(Has(err, "host: the trace directory " + bad + ": ")) << err;
        // The exchange serves both rounds and its count is never reset, so 0 means that neither
        // start got as far as polling.
        EXPECT_EQ(exchange.polls(), 0);
    }
}

TEST(StationWatch, TheDriversOwnTraceThatCannotBeWrittenIsNamedAtTheStart) {
    // Being root is needed to change user. The access check mostly fails for root where the file
    // system is read-only, and there the error would not be the "Permission denied" expected
    // below.
    if (geteuid() != 0 || access(PBXLINK_HOST_PROGRAM, W_OK) != 0)
        GTEST_SKIP() << "needs root, to run the program as a user who cannot write beside it";
    ScratchDir dir, outputs;
    // The program runs as another user and has to create its database here, so the directory is
    // opened to everyone.
    chmod(dir.Path("").c_str(), 0777);
    const pid_t pid = StartProgram({"--reuid=65534", "--regid=65534", "--clear-groups", PBXLINK_HOST_PROGRAM,
                                    "--simulate", "--trace", "--duration", "1", "--database", dir.Path("host.db")},
                                   "/dev/null", outputs.Path("out.txt"), outputs.Path("err.txt"), "/usr/bin/setpriv");
    const int status = WaitProgram(pid, 30);
    // The driver's trace is a matter for a warning only: the run goes on to its end and exits with
    // 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(outputs.Path("err.txt"));
    const std::string program = PBXLINK_HOST_PROGRAM;
    EXPECT_TRUE(Has(ReadFile(outputs.Path("err.txt")),
                    "host: --trace: the driver writes its trace beside the program, in " +
                        program.substr(0, program.rfind('/')) +
                        ", which cannot be written here (Permission denied); --trace-dir DIR has the host write it"))
        << ReadFile(outputs.Path("err.txt"));
}

TEST(StationWatch, ABackupHasTheDatabasesPermissionsWhateverTheUmask) {
    ScratchDir dir;
    const std::string db = dir.Path("host.db");
    std::string out, err;
    // A short simulated run without calls is enough to create a database to back up.
    ASSERT_EQ(RunProgram({"--simulate", "--sim-calls", "0", "--database", db, "--duration", "1"}, dir, out, err), 0)
        << err;
    // 0660 is the telling case: a file created with that mode under umask 022 comes out as 0640,
    // so the mode must be set apart from creation. A plain default of 0666 would give 0644 and
    // fail all three.
    for (const mode_t mode : {mode_t(0640), mode_t(0600), mode_t(0660)}) {
        ASSERT_EQ(chmod(db.c_str(), mode), 0);
        // The mode goes into the name in decimal, 0640 as copy-416.db, which gives each round an
        // output file of its own.
        const std::string copy = dir.Path("copy-" + std::to_string(mode) + ".db");
        const mode_t old = umask(022);
        const int result = RunProgram({"backup", "--database", db, "--output", copy}, dir, out, err);
        // Put back before the assertion, because a failing ASSERT leaves the test at once and
        // would leave the umask changed for later tests.
        umask(old);
        ASSERT_EQ(result, 0) << err;
        struct stat info {};
        ASSERT_EQ(stat(copy.c_str(), &info), 0);
        // The mask removes the file type bits from st_mode and keeps the permissions with setuid,
        // setgid and sticky.
        EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
    }
}

}  // namespace
}  // namespace pbxhost::testing

namespace pbxhost::testing {
namespace {

// As systemd connects a unit's output to the journal: JOURNAL_STREAM names
// the stream's device and inode, and each line starts with its priority and
// carries no time of the host's own (the journal keeps one).
TEST(StationWatch, IntoTheJournalEachLineHasItsPriorityAndNoTimeOfItsOwn) {
    ScratchDir dir;
    // A TCP serial server that refuses: the link is down from the start.
    const int reserved = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back. The socket is
    // bound but never listens, so connections are refused, and holding it open until the end keeps
    // another program from taking the port.
    ASSERT_EQ(bind(reserved, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    getsockname(reserved, reinterpret_cast<sockaddr*>(&address), &size);
    WriteFile(dir.Path("orders.txt"), "wake 101 7:3O\n");
    const std::vector<std::string> args{"--tcp", "127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                                        "--database", dir.Path("host.db"), "--commands", dir.Path("orders.txt"),
                                        "--duration", "2"};
    for (const bool journal : {true, false}) {
        // The file must exist before the start, as its device and inode go into JOURNAL_STREAM.
        // Emptying it also clears the first round's lines before the second.
        WriteFile(dir.Path("err.txt"), "");
        // Another stream's (here the folder's): a program whose output was
        // sent elsewhere keeps its times.
        struct stat err {};
        ASSERT_EQ(stat(journal ? dir.Path("err.txt").c_str() : dir.Path("").c_str(), &err), 0);
        const std::string stream = std::to_string(err.st_dev) + ":" + std::to_string(err.st_ino);
        setenv("JOURNAL_STREAM", stream.c_str(), 1);
        const pid_t pid = StartProgram(args, "/dev/null", dir.Path("out.txt"), dir.Path("err.txt"));
        unsetenv("JOURNAL_STREAM");
        const int status = WaitProgram(pid, 30);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string out = ReadFile(dir.Path("out.txt")), err_text = ReadFile(dir.Path("err.txt"));
        // The closing summary is cut off, as its lines are not held to the priority rule. If there
        // is none, find gives npos and the whole output is kept.
        const std::string lines = out.substr(0, out.find("\nSummary"));
        const std::regex dated("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  ");
        if (journal) {
            // This line is in standard output, though JOURNAL_STREAM names only the error file: a
            // match there puts priorities on both streams.
            EXPECT_TRUE(Has(lines, "\n<4>host: link down (connection-lost)\n")) << lines;
            EXPECT_TRUE(Has(err_text, "<3>commands: " + dir.Path("orders.txt") + ":1: ")) << err_text;
            std::istringstream each(lines + "\n" + err_text);
            for (std::string line; std::getline(each, line);) {
                if (line.empty()) continue;
                EXPECT_TRUE(std::regex_search(line, std::regex("^<[346]>"))) << line;
                // The priority, such as "<4>", takes three characters, and a date would follow
                // directly. The min keeps substr from throwing on a shorter line.
                EXPECT_FALSE(std::regex_search(line.substr(std::min<size_t>(3, line.size())), dated)) << line;
            }
        } else {
            // The other round is the reverse: no priority in either stream, and the date and time
            // at the start of every error line.
            EXPECT_FALSE(Has(out + err_text, "<4>") || Has(out + err_text, "<6>") || Has(out + err_text, "<3>"));
            std::istringstream each(err_text);
            for (std::string line; std::getline(each, line);) EXPECT_TRUE(std::regex_search(line, dated)) << line;
        }
    }
    close(reserved);
}

}  // namespace
}  // namespace pbxhost::testing
