// What an attacker on the hotel's LAN found at the seam between the desk's
// two parsers (its listener and the server behind it), tried on the program
// as it runs. PBXLINK_DESK_PROGRAM runs them against another build of it.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "support/host_test_support.h"
#include "web/desk_process.h"
#include "web/desk_test_support.h"

namespace pbxhost::testing {
namespace {

constexpr char kToken[] = "seam-token-0123456789abcdef";

std::string Program() {
    const char* other = std::getenv("PBXLINK_DESK_PROGRAM");
    return other != nullptr && *other != '\0' ? other : PBXLINK_HOST_PROGRAM;
}

std::string Status(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

class DeskSeam : public ::testing::Test {
protected:
    // The desk on every address with a token, or on loopback without one.
    void Start(bool token) {
        WriteFile(dir.Path("token"), std::string(kToken) + "\n");
        chmod(dir.Path("token").c_str(), 0600);
        std::vector<std::string> args{Program(), "--database", dir.Path("host.db"), "--commands", "/dev/null",
                                      "--read-timeout", "300", "--duration", "120"};
        if (token) args.insert(args.end(), {"--http", "0.0.0.0:0", "--http-token-file", dir.Path("token")});
        else args.insert(args.end(), {"--http", "127.0.0.1:0"});
        host = std::make_unique<Process>(args, dir.Path("out"), dir.Path("err"));
        const std::string found = AwaitInFile(dir.Path("out"), R"(front desk at http://[0-9.]+:(\d+)/)", 30);
        ASSERT_FALSE(found.empty()) << ReadFile(dir.Path("out")) << ReadFile(dir.Path("err"));
        port = std::stoi(found);
    }
    void TearDown() override {
        if (host) host->Signal(SIGTERM);
    }
    std::string Request(const std::string& line, const std::string& headers = "", const std::string& body = "") {
        return line + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers +
               (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") + "\r\n" + body;
    }
    std::string LogIn(const std::string& from, const std::string& token, const std::string& extra = "") {
        return Status(RawExchange(port,
                                  Request("POST /login HTTP/1.1",
                                          extra + "Content-Type: application/x-www-form-urlencoded\r\n",
                                          "token=" + token),
                                  from));
    }

    ScratchDir dir;
    std::unique_ptr<Process> host;
    int port = 0;
};

// 1. A bare LF inside a header line let the second reader see a header the
// first never did: the client's address, named by the client; a Range that
// multiplied an answer. Now it is no request at all.
TEST_F(DeskSeam, AHeaderHiddenBehindABareLineFeedIsRefused) {
    Start(true);
    for (const std::string& hidden :
         {std::string("Foo: x\nX-Pbxlink-Peer: 127.0.0.1\r\n"), std::string("Foo: x\nRange: bytes=0-,0-,0-\r\n"),
          std::string("Foo: x\rX-Pbxlink-Peer: 127.0.0.1\r\n"), std::string("Foo: x") + '\0' + "y\r\n", std::string("Foo: x\r\n X-Pbxlink-Peer: 127.0.0.1\r\n")}) {
        const std::string answer = RawExchange(port, Request("GET /assets/desk.css HTTP/1.1", hidden), "127.0.7.1");
        EXPECT_EQ(Status(answer), "HTTP/1.1 400 Bad Request") << hidden;
    }
    // Eight wrong log-ins "from" the clerk's address, then hers.
    for (int i = 0; i < 8; ++i)
        LogIn("127.0.7.2", "not-the-token-" + std::to_string(i), "Foo: x\nX-Pbxlink-Peer: 127.0.0.1\r\n");
    EXPECT_EQ(LogIn("127.0.0.1", kToken), "HTTP/1.1 303 See Other");
    // The desk's own headers from a client are refused however they come.
    EXPECT_EQ(Status(RawExchange(port, Request("GET /login HTTP/1.1", "x-pbxlink-peer: 10.9.9.9\r\n"))),
              "HTTP/1.1 400 Bad Request");
}

// 2. What the second parser could not read held one of its threads for its
// keep-alive time. Each is answered at once now, and many at a time leave
// the clerk's answers as they were.
TEST_F(DeskSeam, UnreadableRequestsAreAnsweredAtOnceAndHoldNothing) {
    Start(false);
    struct Case {
        std::string request;
        const char* status;
    };
    const std::string host = "Host: 127.0.0.1\r\n";
    const std::vector<Case> cases{
        {"get / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"GET / HTTP/1.1\r\n" + host + "X-Long: " + std::string(12 * 1024, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"GET /?" + std::string(12 * 1024, 'a') + " HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 414 URI Too Long"},
        {"GET /\n HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) EXPECT_EQ(Status(RawExchange(port, c.request, "127.0.7.1")), c.status);
    // Forty of them at once from five addresses, sent and left open.
    std::vector<int> held;
    for (int i = 0; i < 40; ++i) {
        const int fd = ConnectFrom(port, "127.0.8." + std::to_string(1 + i % 5));
        ASSERT_GE(fd, 0);
        const std::string& r = cases[static_cast<size_t>(i) % cases.size()].request;
        send(fd, r.data(), r.size(), MSG_NOSIGNAL);
        held.push_back(fd);
    }
    const auto asked = std::chrono::steady_clock::now();
    const std::string clerk = RawExchange(port, Request("GET /api/status HTTP/1.1"), "127.0.0.1", 3000);
    EXPECT_EQ(Status(clerk), "HTTP/1.1 200 OK");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    for (int fd : held) close(fd);
}

// 3. Eight slow connections from the clerk's own address (a loopback desk,
// or anyone behind her NAT) took all its places. Now each newcomer takes
// the place of the oldest still sending its head.
TEST_F(DeskSeam, SlowConnectionsFromTheClerksAddressDoNotLockHerOut) {
    Start(false);
    std::vector<int> slow;
    for (int i = 0; i < 16; ++i) {
        const int fd = ConnectFrom(port, "127.0.0.1");
        ASSERT_GE(fd, 0);
        send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Status(RawExchange(port, Request("GET /api/status HTTP/1.1"), "127.0.0.1", 3000)),
                  "HTTP/1.1 200 OK");
    for (int fd : slow) close(fd);
}

// The TCP ports a process listens on, from /proc.
std::set<int> ListeningPorts(pid_t pid) {
    std::set<std::string> sockets;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* dir = opendir(fds.c_str())) {
        while (dirent* e = readdir(dir)) {
            char target[128] = "";
            const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind("socket:[", 0) == 0)
                sockets.insert(std::string(target + 8, static_cast<size_t>(n) - 9));
        }
        closedir(dir);
    }
    std::set<int> ports;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state == "0A" && sockets.count(inode) != 0)
                ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
        }
    }
    return ports;
}

// 4. The server behind the listener had a loopback port of its own, which
// any local user could find and stall. The desk listens on its own port
// alone.
TEST_F(DeskSeam, TheProgramListensOnTheDesksPortAlone) {
    Start(true);
    EXPECT_EQ(ListeningPorts(host->pid()), std::set<int>{port});
}

// 6. The scheme's name is case-insensitive, as every HTTP scheme's.
TEST_F(DeskSeam, TheBearerSchemeIsReadWithoutRegardToCase) {
    Start(true);
    for (const char* scheme : {"Bearer", "bearer", "BEARER"}) {
        const std::string answer = RawExchange(
            port, Request("GET /api/status HTTP/1.1", std::string("authorization: ") + scheme + " " + kToken + "\r\n"));
        EXPECT_EQ(Status(answer), "HTTP/1.1 200 OK") << scheme;
    }
}

}  // namespace
}  // namespace pbxhost::testing
