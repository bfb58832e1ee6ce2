// The front desk as the operator starts it: the program's options and statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <httplib.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include "support/host_test_support.h"
#include "web/desk_process.h"

namespace pbxhost::testing {
namespace {

// The command line the tests that start a host share. The database lies in the directory given, so
// two hosts share one just when they are given the same directory. The test's own options go last,
// after the common ones.
std::vector<std::string> Host(const ScratchDir& dir, std::vector<std::string> more) {
    std::vector<std::string> args{PBXLINK_HOST_PROGRAM, "--database", dir.Path("host.db"), "--read-timeout", "300",
                                  "--commands", "/dev/null"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(DeskProgram, AnAddressBeyondLoopbackNeedsATokenFile) {
    ScratchDir dir;
    struct Case {
        std::vector<std::string> options;
        int status;
        const char* message;
    };
    // Three characters, short of the 16 a token must have; mode 0600 leaves the length as the one
    // thing wrong with this file.
    WriteFile(dir.Path("short"), "abc\n");
    chmod(dir.Path("short").c_str(), 0600);
    // 21 characters, long enough, so this file and the next can be refused for their mode alone:
    // 0644 lets others read the token, 0660 lets the group change it.
    WriteFile(dir.Path("open"), "0123456789abcdef-0123\n");
    chmod(dir.Path("open").c_str(), 0644);
    WriteFile(dir.Path("group"), "0123456789abcdef-0123\n");
    chmod(dir.Path("group").c_str(), 0660);
    // Options wrong in themselves end with status 2, a token file that cannot be used with 4. The
    // last four ask for port 0, so they depend on no fixed port being free.
    for (const Case& c :
         {Case{{"--http", "0.0.0.0:8080"}, 2, "pbxlink-host: --http 0.0.0.0 is reachable from other machines"},
          Case{{"--http", "[::]:8080"}, 2, "give --http-token-file FILE"},
          Case{{"--http", "www.example.com:80"}, 2, "--http: the address must be numeric"},
          Case{{"--http", "0.0.0.0:0", "--http-token-file", dir.Path("missing")}, 4, "cannot read the token file"},
          Case{{"--http", "0.0.0.0:0", "--http-token-file", dir.Path("short")}, 4, "must hold a token of 16"},
          Case{{"--http", "0.0.0.0:0", "--http-token-file", dir.Path("open")}, 4, "(mode 0644): chmod 600"},
          Case{{"--http", "0.0.0.0:0", "--http-token-file", dir.Path("group")}, 4, "can be changed by users other"}}) {
        Process host(Host(dir, c.options), dir.Path("out"), dir.Path("err"));
        // Wait gives -1 for a host it had to kill, so one that accepts the options and goes on
        // serving fails here instead of hanging the test. options[1] is the value of --http.
        EXPECT_EQ(host.Wait(30), c.status) << c.options[1];
        EXPECT_NE(ReadFile(dir.Path("err")).find(c.message), std::string::npos) << ReadFile(dir.Path("err"));
    }
    EXPECT_EQ(ReadFile(dir.Path("err")).find("abc"), std::string::npos);
}

TEST(DeskProgram, APortInUseEndsTheStart) {
    ScratchDir dir;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    socklen_t size = sizeof address;
    // The address was bound with port 0, which lets the kernel choose; the port it chose has to be
    // asked for, and comes in network byte order, hence ntohs.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    const std::string port = std::to_string(ntohs(address.sin_port));
    Process host(Host(dir, {"--http", "127.0.0.1:" + port}), dir.Path("out"), dir.Path("err"));
    // Status 1 sets a failed listen apart from refused options (2) and an unusable token file (4).
    EXPECT_EQ(host.Wait(30), 1);
    // Closed after the host has ended: closed earlier, the port could be free by the time the host
    // tries it.
    close(fd);
    EXPECT_NE(ReadFile(dir.Path("err")).find("host: cannot start the front desk: cannot listen on 127.0.0.1 port " + port),
              std::string::npos)
        << ReadFile(dir.Path("err"));
}

// The shipped unit reads only the file: an open desk and its token, in either order.
TEST(DeskProgram, ASettingsFileHoldsAnOpenDeskAndItsToken) {
    ScratchDir dir;
    WriteFile(dir.Path("token"), "0123456789abcdef0123\n");
    chmod(dir.Path("token").c_str(), 0600);
    const std::string desk = "http = 0.0.0.0:0\n", token = "http-token-file = " + dir.Path("token") + "\n";
    // The first round names the open address before the token that allows it, so settings checked
    // line by line would be refused there; the second has them the other way round.
    for (const std::string& lines : {desk + token, token + desk}) {
        WriteFile(dir.Path("host.conf"), "duration = 60\n" + lines);
        // Neither --http nor --http-token-file is on the command line, so the desk's address and
        // token can come from the file alone.
        Process host(Host(dir, {"--config", dir.Path("host.conf")}), dir.Path("out"), dir.Path("err"));
        const std::string port = AwaitInFile(dir.Path("out"), R"(front desk at http://0\.0\.0\.0:(\d+)/ \(log in)", 30);
        EXPECT_FALSE(port.empty()) << ReadFile(dir.Path("err"));
        host.Signal(SIGTERM);
        EXPECT_EQ(host.Wait(30), 0) << ReadFile(dir.Path("err"));
    }
}

// Two hosts on one port would share the clerks' requests between them.
TEST(DeskProgram, ASecondHostCannotTakeARunningHostsPort) {
    // Each host has its own directory and so its own database; the port is the one thing they
    // compete for.
    ScratchDir first, second;
    Process host(Host(first, {"--http", "127.0.0.1:0", "--duration", "60"}), first.Path("out"), first.Path("err"));
    ASSERT_TRUE(host.started());
    const std::string port = AwaitInFile(first.Path("out"), R"(front desk at http://127\.0\.0\.1:(\d+)/)", 30);
    ASSERT_FALSE(port.empty()) << ReadFile(first.Path("err"));
    for (const char* address : {"127.0.0.1", "0.0.0.0"}) {
        WriteFile(second.Path("token"), "0123456789abcdef0123\n");
        chmod(second.Path("token").c_str(), 0600);
        Process other(Host(second, {"--http", std::string(address) + ":" + port, "--http-token-file",
                                    second.Path("token"), "--duration", "60"}),
                      second.Path("out"), second.Path("err"));
        EXPECT_EQ(other.Wait(30), 1) << address;
        EXPECT_NE(ReadFile(second.Path("err")).find(std::string("cannot listen on ") + address + " port " + port),
                  std::string::npos)
            << ReadFile(second.Path("err"));
    }
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(30), 0);
}

TEST(DeskProgram, WithATokenEveryRequestNeedsItAndItIsNeverPrinted) {
    ScratchDir dir;
    // The process id makes the token this run's own, so finding it in the output below could not
    // be a chance match.
    const std::string token = "tok-" + std::to_string(getpid()) + "-0123456789abcdef";
    WriteFile(dir.Path("token"), token + "\n");
    chmod(dir.Path("token").c_str(), 0600);
    Process host(Host(dir, {"--http", "0.0.0.0:0", "--http-token-file", dir.Path("token"), "--duration", "60"}),
                 dir.Path("out"), dir.Path("err"));
    ASSERT_TRUE(host.started());
    const std::string port = AwaitInFile(dir.Path("out"), R"(front desk at http://0\.0\.0\.0:(\d+)/ \(log in)", 30);
    ASSERT_FALSE(port.empty()) << ReadFile(dir.Path("out")) << ReadFile(dir.Path("err"));
    httplib::Client client("127.0.0.1", std::stoi(port));
    client.set_read_timeout(30);
    auto refused = client.Get("/api/status");
    // This tells whether an answer came at all; the result may be dereferenced only after that.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    auto status = client.Get("/api/status", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_NE(status->body.find("\"host_running\":true"), std::string::npos) << status->body;
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(30), 0);
    // Read after the host has ended, so what it wrote while stopping is searched as well.
    EXPECT_EQ(ReadFile(dir.Path("out")).find(token), std::string::npos);
    EXPECT_EQ(ReadFile(dir.Path("err")).find(token), std::string::npos);
}

// A fuzz target answers requests on a server of its own through cpp-httplib's
// protected process_request; the program must not, it serves by the public
// entries alone.
TEST(DeskProgram, ServesThroughTheServersPublicEntriesOnly) {
    const std::string nm = FindProgram("PBXLINK_NM", {"nm"});
    if (nm.empty()) GTEST_SKIP() << "nm not found (PBXLINK_NM names it)";
    ScratchDir dir;
    // -D with --undefined-only lists the functions the program takes from shared libraries, and -C
    // turns their names back into readable C++.
    Process list({nm, "-D", "-C", "--undefined-only", PBXLINK_HOST_PROGRAM}, dir.Path("out"), dir.Path("err"));
    ASSERT_EQ(list.Wait(30), 0) << ReadFile(dir.Path("err"));
    const std::string symbols = ReadFile(dir.Path("out"));
    // The control for the next check: if the library's calls did not show up in this list, the
    // absence of process_request would prove nothing.
    ASSERT_NE(symbols.find("httplib::Server::listen_after_bind()"), std::string::npos) << symbols;
    EXPECT_EQ(symbols.find("httplib::Server::process_request("), std::string::npos) << symbols;
}

}  // namespace
}  // namespace pbxhost::testing
