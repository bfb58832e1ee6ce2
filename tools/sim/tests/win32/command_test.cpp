// pbxlink-sim.exe as a vendor starts it on Windows: a process of its own,
// spoken to over Winsock.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The simulator is looked for in the directory of the test program, whatever the current directory
// is. Should the path hold no separator, npos + 1 wraps to 0 and the bare name is left.
std::string SimulatorPath() {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string path(self, length);
    return path.substr(0, path.find_last_of("\\/") + 1) + PBXLINK_SIM_COMMAND_NAME;
}

// The simulator with its standard output and error read back through pipes.
class SimProcess {
public:
    // If a pipe cannot be made, the constructor returns with started_ false and no reader running,
    // which Wait and the destructor both cope with.
    explicit SimProcess(const std::vector<std::string>& args) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE outRead, outWrite, errRead, errWrite;
        if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return;
        if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) return;
        // Both ends were created inheritable. The read ends are taken out again, so that of these
        // pipes the child gets just the ends it writes to.
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
        // The path is quoted because it may hold spaces. The arguments are joined as they are, so
        // one with a space in it would reach the simulator as two.
        std::string line = "\"" + SimulatorPath() + "\"";
        for (const std::string& a : args) line += " " + a;
        STARTUPINFOA start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        start.hStdOutput = outWrite;
        start.hStdError = errWrite;
        PROCESS_INFORMATION process{};
        // Handles must be inherited here for the redirected output to work. The command line is
        // passed as &line[0] because the call takes a writable buffer.
        started_ = CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
        // The parent has to let go of its write ends. As long as one is open the pipe never
        // reports its end, and joining the readers would hang. When the process did not start,
        // this is also what ends the readers.
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        if (started_) {
            process_ = process.hProcess;
            CloseHandle(process.hThread);
        }
        // One thread per pipe, so that the simulator cannot block on a full error pipe while the
        // test waits for its output, or the other way round.
        outReader_ = std::thread([this, outRead] { Drain(outRead, out_); });
        errReader_ = std::thread([this, errRead] { Drain(errRead, err_); });
    }
    // The reader threads hold a pointer to this object, so it must not be copied.
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // A simulator still running is ended first: that closes its pipe ends and lets the readers
    // finish. They must be joined before the members go, since destroying a joinable thread ends
    // the program.
    ~SimProcess() {
        if (process_) {
            if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
            CloseHandle(process_);
        }
        JoinReaders();
    }

    bool Started() const { return started_; }

    // The first line of output without its line end, waiting at most timeoutMs.
    std::string FirstLine(int timeoutMs) {
        // Looks every 20 ms at what the reader has collected. The CR before the line feed is cut
        // off too: for "ab\r\n" the line feed is at 3 and two characters are returned. Empty when
        // no whole line came in time.
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < until) {
            {
                std::lock_guard<std::mutex> hold(mutex_);
                const size_t end = out_.find('\n');
                if (end != std::string::npos) return out_.substr(0, end > 0 && out_[end - 1] == '\r' ? end - 1 : end);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }

    // Waits for the end and for all of the output; the exit status, or -1.
    int Wait(int timeoutMs) {
        // Also -1 when the process never started. The readers are joined before returning, so
        // Output and Errors are complete after a successful Wait.
        if (!process_ || WaitForSingleObject(process_, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
        JoinReaders();
        DWORD status = 0;
        GetExitCodeProcess(process_, &status);
        return static_cast<int>(status);
    }

    // Returns a copy made under the lock, as a reader may still be appending.
    std::string Output() {
        std::lock_guard<std::mutex> hold(mutex_);
        return out_;
    }
    std::string Errors() {
        std::lock_guard<std::mutex> hold(mutex_);
        return err_;
    }

private:
    void JoinReaders() {
        if (outReader_.joinable()) outReader_.join();
        if (errReader_.joinable()) errReader_.join();
    }

    // Runs on a reader thread and owns the pipe handle. ReadFile blocks outside the lock, so the
    // test can look at the text meanwhile. The loop ends when the last write end is closed.
    void Drain(HANDLE pipe, std::string& into) {
        char buffer[512];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            std::lock_guard<std::mutex> hold(mutex_);
            into.append(buffer, got);
        }
        CloseHandle(pipe);
    }

    bool started_ = false;
    HANDLE process_ = nullptr;
    // Guards out_ and err_, which the readers fill while the test reads them.
    std::mutex mutex_;
    std::string out_, err_;
    std::thread outReader_, errReader_;
};

// Winsock has to be started before the first socket call, so the tests that open sockets use this
// fixture.
class Winsock : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { WSACleanup(); }

    static SOCKET Connect(int port) {
        const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<u_short>(port));
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
            closesocket(s);
            return INVALID_SOCKET;
        }
        const DWORD timeoutMs = 5000;
        // Bounds each recv, so a silent simulator makes Receive come back short instead of hanging
        // the test.
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
        return s;
    }

    static void Send(SOCKET s, const std::string& bytes) {
        // A failed assertion leaves this function but not the calling test, which goes on to its
        // next check.
        ASSERT_EQ(send(s, bytes.data(), static_cast<int>(bytes.size()), 0), static_cast<int>(bytes.size()));
    }

    // Exactly count bytes, or fewer when none come for five seconds.
    static std::string Receive(SOCKET s, size_t count) {
        std::string got;
        char c;
        while (got.size() < count && recv(s, &c, 1, 0) == 1) got += c;
        return got;
    }

    static int PortOf(const std::string& firstLine) {
        const std::string prefix = "tcp: 127.0.0.1:";
        // -1 lets the caller's check for a port above 0 fail, also for the empty line that
        // FirstLine gives on a timeout.
        if (firstLine.rfind(prefix, 0) != 0) return -1;
        return std::stoi(firstLine.substr(prefix.size()));
    }
};

// Gives the two-character code of a whole report frame: 0x02, 24 characters, 0x03 and the check
// byte make 27. The check covers everything after the first byte up to and including 0x03. Writing
// i + 1 < size keeps the loop from running on an empty string, and the length is tested before
// back() is called.
std::string ReportFrame(const std::string& frame) {
    unsigned char bcc = 0;
    for (size_t i = 1; i + 1 < frame.size(); ++i) bcc ^= static_cast<unsigned char>(frame[i]);
    return frame.size() == 27 && frame[0] == '\x02' && static_cast<unsigned char>(frame.back()) == bcc
               ? frame.substr(1, 2)
               : "not a whole frame";
}

TEST(SimCommandWindows, PseudoTerminalsAreRefusedWithTheWayToTcp) {
    // Without arguments the simulator would serve on a pseudo-terminal too, so both lines must end
    // in the same refusal.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--pty"}}) {
        SimProcess sim(args);
        ASSERT_TRUE(sim.Started()) << SimulatorPath();
        EXPECT_EQ(sim.Wait(30000), 2);
        EXPECT_EQ(sim.Errors(), "pbxlink-sim: Windows has no pseudo-terminals: serve on a TCP port with --tcp PORT\r\n");
        EXPECT_EQ(sim.Output(), "");
    }
}

TEST_F(Winsock, AStartThatFailsPrintsNoLedger) {
    // A port this test holds, so the simulator cannot have it.
    const SOCKET held = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays 0, so the system picks a free one, and getsockname then tells which.
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(listen(held, 1), 0);
    int length = sizeof where;
    getsockname(held, reinterpret_cast<sockaddr*>(&where), &length);
    const std::string heldPort = std::to_string(ntohs(where.sin_port));

    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--tcp", "0", "--bind", "999.1.1.1"}, "pbxlink-sim: not an IPv4 address: 999.1.1.1\r\n"},
        {{"--tcp", heldPort}, "pbxlink-sim: cannot listen on 127.0.0.1:" + heldPort + ": Winsock error 10048"},
    };
    for (const auto& c : cases) {
        SimProcess sim(c.args);
        EXPECT_EQ(sim.Wait(30000), 1) << c.error;
        // Compared as a beginning, since more text may follow the Winsock number. 10048 is the
        // error for an address already in use.
        EXPECT_EQ(sim.Errors().rfind(c.error, 0), 0u) << sim.Errors();
        EXPECT_EQ(sim.Output(), "") << "nothing was served, so there is no ledger";
    }
    closesocket(held);
}

TEST_F(Winsock, AReportCutOffByAHostThatDiedComesWholeOnTheNextConnection) {
    SimProcess sim({"--tcp", "0", "--report", "31", "--quiet", "--exit-after", "8"});
    const int port = PortOf(sim.FirstLine(30000));
    ASSERT_GT(port, 0) << sim.Output();

    // A host that dies with the frame unanswered: Windows resets its connection
    // (Wine closes it as if in order).
    SOCKET first = Connect(port);
    ASSERT_NE(first, INVALID_SOCKET);
    Send(first, "T");
    EXPECT_EQ(Receive(first, 1), "t");
    Send(first, "\x15");
    EXPECT_EQ(ReportFrame(Receive(first, 27)), "31");
    // Linger switched on with a time of zero makes closesocket drop the connection at once instead
    // of closing it in order.
    const linger abort{1, 0};
    setsockopt(first, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    closesocket(first);

    SOCKET second = INVALID_SOCKET;
    // The simulator may not be ready for a new connection right after the old one broke, so up to
    // 50 tries are made, 50 ms apart.
    for (int i = 0; i < 50 && second == INVALID_SOCKET; ++i) {
        second = Connect(port);
        if (second == INVALID_SOCKET) Sleep(50);
    }
    ASSERT_NE(second, INVALID_SOCKET);
    Send(second, "T");
    EXPECT_EQ(Receive(second, 1), "t");
    Send(second, "\x15");
    EXPECT_EQ(ReportFrame(Receive(second, 27)), "31");
    Send(second, "\x06\x06");  // the frame's ACK and the second one
    // The answer "T" shows that the report left the queue: were it still waiting, the poll would
    // get "t" again.
    Send(second, "T");
    EXPECT_EQ(Receive(second, 1), "T");
    closesocket(second);

    // Nothing stops the simulator from here; it ends by itself through --exit-after and then its
    // ledger can be read whole.
    EXPECT_EQ(sim.Wait(30000), 0);
    const std::string ledger = sim.Output();
    EXPECT_NE(ledger.find("reports: 1 (acknowledged 1, given up 0"), std::string::npos) << ledger;
    // Two sends, one on each connection. The broken connection counts as a cut-off and not as a
    // refusal, because no NAK answered the frame.
    EXPECT_NE(ledger.find("sent 2, refused 0, cut off 1: acknowledged"), std::string::npos) << ledger;
    EXPECT_NE(ledger.find("protocol violations: 0"), std::string::npos) << ledger;
}

}  // namespace
