// The pbxlink-sim command in real time: the real driver over its
// pseudo-terminal, and a few bytes by hand over its TCP port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "common/date_time.h"
#include "pbxlink/pbxlink.h"
#include "support/host_wiring.h"

namespace {

using Clock = std::chrono::steady_clock;

// The command as a child process with its standard output on a pipe.
class SimProcess {
public:
    // If pipe fails, pid_ and out_ keep their -1, so the destructor neither signals nor closes
    // anything and FirstLine finds no line.
    explicit SimProcess(const std::vector<std::string>& args) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Standard output becomes a copy of the write end, so both original descriptors can
            // go. The copy is then the one the command writes to, and its exit ends the output.
            dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
            std::vector<char*> argv;
            std::string command = PBXLINK_SIM_COMMAND;
            argv.push_back(command.data());
            // execv wants pointers to writable characters, so the arguments are copied. The vector
            // isn't resized after its pointers are taken, which keeps them valid up to the call.
            std::vector<std::string> copies = args;
            for (std::string& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(command.c_str(), argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and the buffered output
            // the child inherited from the test process; 127 is the shell's status for a command
            // that can't be run.
            _exit(127);
        }
        // The parent gives up its own write end, or read would not report the end of the output
        // after the child has gone.
        close(pipeFds[1]);
        out_ = pipeFds[0];
    }

    ~SimProcess() {
        // A failed ASSERT leaves the test before Terminate, so the child is killed and reaped
        // here. After Terminate the process number may belong to another process, which waited_
        // keeps from being signalled.
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    // The first line of output, waiting at most timeoutMs.
    std::string FirstLine(int timeoutMs) {
        // Reads in slices of 50 ms until a newline is in text_. What arrives after that newline
        // stays there for Output. With no full line in time the result is empty, which the
        // callers' prefix checks turn into a failure.
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (text_.find('\n') == std::string::npos && Clock::now() < until) ReadSome(50);
        const size_t end = text_.find('\n');
        return end == std::string::npos ? std::string() : text_.substr(0, end);
    }

    // Sends SIGTERM and collects the rest of the output; returns the exit status.
    int Terminate() {
        // The pipe is drained before waitpid, since a child blocked on a full pipe could not
        // finish. A child ended by a signal has no exit status and gives -1.
        kill(pid_, SIGTERM);
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (ReadSome(100) && Clock::now() < until) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& Output() const { return text_; }

private:
    // false at the end of the output.
    bool ReadSome(int timeoutMs) {
        pollfd p{out_, POLLIN, 0};
        // A time-out counts as true: nothing has come yet, but the output isn't over. Only a read
        // that returns nothing or fails gives false.
        if (poll(&p, 1, timeoutMs) <= 0) return true;
        char buffer[4096];
        const ssize_t got = read(out_, buffer, sizeof buffer);
        if (got <= 0) return false;
        text_.append(buffer, static_cast<size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool waited_ = false;
    std::string text_;
};

// A host of our own on a real line: the driver's reads wait up to 400 ms.
struct LineHost : pbxtest::QuietHost {
    int fd = -1;
    Clock::time_point deadline;
    bool commandPlaced = false;
    int done = 0;
    int calls = 0;
    int wakeUps = 0;
    std::string wakeUpExtension;
    std::vector<std::string> logs;
    const char* extension = "101";
    const char* code = "64";

    int32_t GetExchangeType(char* buffer, int32_t size) {
        snprintf(buffer, static_cast<size_t>(size), "HOTELCIL");
        return 0;
    }
    int32_t GetNextCommand(CommandRecord* record) {
        // A record still pending is a repeat and keeps its contents. Otherwise the one command is
        // handed out the first time, and later requests get -1.
        if (record->pending) return 0;
        if (commandPlaced) return -1;
        commandPlaced = true;
        record->pending = 1;
        record->commandCode = code;
        record->extension = extension;
        record->wakeUpTime = pbx::MakeDateTime(2024, 3, 15, 6, 30, 0);
        record->attemptCount = 0;
        return 0;
    }
    int32_t CommandDone(CommandRecord*) {
        ++done;
        return 0;
    }
    int32_t ReadByte(unsigned char* byte) {
        pollfd p{fd, POLLIN, 0};
        // Returns 0 with a byte and 1 without one, whether the wait ran out or the read failed.
        if (poll(&p, 1, 400) <= 0) return 1;
        return read(fd, byte, 1) == 1 ? 0 : 1;
    }
    int32_t WriteBytes(const unsigned char* bytes, int32_t count) {
        // A short write counts as a failure too, as the rest of the bytes is not sent again here.
        return write(fd, bytes, static_cast<size_t>(count)) == count ? 0 : 1;
    }
    // The call, the wake-up and the finished command may come in any order, so all three are
    // awaited. The deadline ends a run in which one is missing, and the counts checked afterwards
    // show which.
    int32_t ShouldStop() { return (calls >= 1 && wakeUps >= 1 && done >= 1) || Clock::now() > deadline; }
    int32_t ReportCall(int32_t, const PbxDateTime*, const PbxDateTime*, const PbxSpan*, const char*, int32_t, int32_t,
                       int32_t, const char*) {
        ++calls;
        return 0;
    }
    int32_t ReportWakeUp(const char*, const PbxDateTime*, const PbxDateTime*, const char* extensionReported,
                         const PbxDateTime*, const char*) {
        ++wakeUps;
        wakeUpExtension = extensionReported;
        return 0;
    }
    int32_t LogMessage(const PbxDateTime*, const char* text) {
        logs.push_back(text);
        return 0;
    }
};

TEST(CommandRealTime, DriverOverThePseudoTerminal) {
    SimProcess sim({"--pty", "--calls", "1", "--wakeup-at-once", "--exit-after", "60"});
    const std::string first = sim.FirstLine(15000);
    // rfind with position 0 can match only at the start, so this is a prefix test. The five
    // characters of the prefix are then cut off to leave the device path.
    ASSERT_EQ(first.rfind("pty: ", 0), 0u) << first;
    const std::string path = first.substr(5);

    LineHost line;
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
    line.fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(line.fd, 0) << path;
    // In the usual line mode the terminal would hold bytes back until a newline, echo them, and
    // act on control bytes of the protocol: 0x03 (ETX) is Ctrl-C and 0x15 (NAK) is Ctrl-U. Raw
    // mode passes them through unchanged.
    termios mode{};
    tcgetattr(line.fd, &mode);
    cfmakeraw(&mode);
    tcsetattr(line.fd, TCSANOW, &mode);
    line.deadline = Clock::now() + std::chrono::seconds(30);

    DriverHost host{};
    pbxtest::WireHost(host, line);
    host.retryInterval = 2;
    EXPECT_EQ(::Run(&host), 0);
    close(line.fd);

    EXPECT_EQ(line.calls, 1);
    EXPECT_EQ(line.done, 1);
    EXPECT_EQ(line.wakeUps, 1);
    // The extension arrives as a field four characters wide, so "101" has a blank after it.
    EXPECT_EQ(line.wakeUpExtension, "101 ");

    EXPECT_EQ(sim.Terminate(), 0) << "SIGTERM ends it cleanly";
    // Read after Terminate, which has collected the closing summary. Its two reports are the call
    // and the wake-up.
    const std::string& out = sim.Output();
    EXPECT_NE(out.find("<- ENQ  -> ACK"), std::string::npos) << out;
    EXPECT_NE(out.find("reports: 2 (acknowledged 2, given up 0, not delivered yet 0)"), std::string::npos) << out;
    EXPECT_NE(out.find("commands: 1 (acknowledged 1, refused 0, cut short 0)"), std::string::npos) << out;
    EXPECT_NE(out.find("protocol violations: 0"), std::string::npos) << out;
}

// Reads n bytes, waiting at most timeoutMs for each.
std::string ReadBytes(int fd, size_t n, int timeoutMs = 2000) {
    // Takes one byte at a time, so bytes beyond n stay in the socket for the next call. A time-out
    // or a closed connection gives a shorter string, which the callers' comparisons catch.
    std::string got;
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) break;
        char c;
        if (read(fd, &c, 1) != 1) break;
        got += c;
    }
    return got;
}

TEST(CommandRealTime, BytesByHandOverTcp) {
    // Port 0 lets the system choose a free port, so parallel runs don't collide. The chosen number
    // is read from the first line of output.
    SimProcess sim({"--tcp", "0", "--report", "31", "--quiet", "--exit-after", "60"});
    const std::string first = sim.FirstLine(15000);
    ASSERT_EQ(first.rfind("tcp: 127.0.0.1:", 0), 0u) << first;
    const int port = std::stoi(first.substr(first.rfind(':') + 1));

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);

    ASSERT_EQ(write(fd, "T", 1), 1);
    EXPECT_EQ(ReadBytes(fd, 1), "t");
    ASSERT_EQ(write(fd, "\x15", 1), 1);
    const std::string frame = ReadBytes(fd, 27);  // STX, 24 body bytes, ETX, BCC
    ASSERT_EQ(frame.size(), 27u);
    // The literal is in two parts because a hex escape takes in every hex digit after it, and "31"
    // would become part of it.
    EXPECT_EQ(frame.substr(0, 3), "\x02" "31");
    unsigned char bcc = 0;
    // The block check is the XOR of everything after STX up to and including ETX. In 27 bytes that
    // is indexes 1 to 25; STX at 0 and the check itself at 26 stay out.
    for (size_t i = 1; i + 1 < frame.size(); ++i) bcc ^= static_cast<unsigned char>(frame[i]);
    EXPECT_EQ(static_cast<unsigned char>(frame.back()), bcc);
    ASSERT_EQ(write(fd, "\x06\x06", 2), 2);  // the frame's ACK and the second one
    ASSERT_EQ(write(fd, "T", 1), 1);
    // A capital T means nothing is queued: the report was delivered and isn't offered again.
    EXPECT_EQ(ReadBytes(fd, 1), "T");
    close(fd);

    EXPECT_EQ(sim.Terminate(), 0);
    EXPECT_NE(sim.Output().find("reports: 1 (acknowledged 1"), std::string::npos) << sim.Output();
    EXPECT_NE(sim.Output().find("protocol violations: 0"), std::string::npos) << sim.Output();
}

TEST(CommandRealTime, AFailedStartPrintsNoLedgerAndABadLineIsRefused) {
    simtest::ChildProcess badBind(PBXLINK_SIM_COMMAND, {"--tcp", "0", "--bind", "999.1.1.1"});
    EXPECT_EQ(badBind.Wait(), 1);
    EXPECT_NE(badBind.Errors().find("pbxlink-sim: not an IPv4 address: 999.1.1.1"), std::string::npos)
        << badBind.Errors();
    EXPECT_EQ(badBind.Output(), "") << "nothing was served, so there is no ledger";

    simtest::ChildProcess conflict(PBXLINK_SIM_COMMAND, {"--pty", "--tcp", "0"});
    // A contradictory command line ends with status 2, a start that fails with 1.
    EXPECT_EQ(conflict.Wait(), 2);
    EXPECT_EQ(conflict.Errors(), "pbxlink-sim: give only one of --pty and --tcp, once\n");
}

TEST(CommandRealTime, VersionIsTheLibrarysAndServesNothing) {
    simtest::ChildProcess sim(PBXLINK_SIM_COMMAND, {"--tcp", "0", "--version"});
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_EQ(sim.Output(), "pbxlink-sim " PBXLINK_PROJECT_VERSION "\n");
}

}  // namespace
