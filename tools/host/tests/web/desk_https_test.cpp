// The desk over HTTPS, and the warning without it, as a user meets them:
// the program started, curl and openssl as the browser.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/host_test_support.h"
#include "web/desk_process.h"

namespace pbxhost::testing {
namespace {

// Starts the host program as a child process and checks from outside what it prints, what it
// answers and how it exits. SetUp finds the tools and writes the token file, Host builds the
// command line, and RunTool runs curl or openssl to its end and hands back the output. Where the
// desk is meant to serve, a test waits for the start line in the output file, takes the port from
// it if it needs one, and ends the host with SIGTERM. Where the start must be refused, it waits
// for the exit status and reads the reason from the error file.
constexpr char kToken[] = "https-token-0123456789abcdef";

// The command file is /dev/null, so no orders come from there; the caller's options follow the
// common ones.
std::vector<std::string> Host(const ScratchDir& dir, std::vector<std::string> more) {
    std::vector<std::string> args{PBXLINK_HOST_PROGRAM, "--database", dir.Path("host.db"),
                                  "--read-timeout",     "300",        "--commands",
                                  "/dev/null",          "--duration", "60"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Waits for the tool to end before reading, so out holds all of its standard output and nothing
// from an earlier call. What the tool writes to standard error stays in run.err.
int RunTool(const std::vector<std::string>& argv, const ScratchDir& dir, std::string& out) {
    Process p(argv, dir.Path("run.out"), dir.Path("run.err"));
    const int status = p.Wait(30);
    out = ReadFile(dir.Path("run.out"));
    return status;
}

class DeskHttps : public ::testing::Test {
protected:
    void SetUp() override {
        curl = FindProgram("PBXLINK_CURL", {"curl"});
        openssl = FindProgram("PBXLINK_OPENSSL", {"openssl"});
        // GTEST_SKIP returns from SetUp and GoogleTest then leaves out the test body, so no test
        // runs with an empty program path.
        if (curl.empty() || openssl.empty())
            GTEST_SKIP() << "curl or openssl not found (PBXLINK_CURL, PBXLINK_OPENSSL)";
        WriteFile(dir.Path("token"), std::string(kToken) + "\n");
        // A secret that other users can read is refused, so the mode must not be left to the
        // umask.
        chmod(dir.Path("token").c_str(), 0600);
    }
    std::string curl, openssl;
    ScratchDir dir;
};

TEST_F(DeskHttps, WithACertificateTheDeskAnswersInTlsAndTheCookieIsSecure) {
    std::string out;
    // With -nodes the key has no passphrase, so the host can load it with nobody there to type
    // one.
    ASSERT_EQ(RunTool({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.Path("key.pem"), "-out",
                       dir.Path("cert.pem"), "-days", "2", "-subj", "/CN=localhost"},
                      dir, out),
              0);
    // Port 0 lets the system pick a free port, so the test cannot collide with another listener;
    // the real number comes from the start line.
    Process host(Host(dir, {"--http", "0.0.0.0:0", "--http-token-file", dir.Path("token"), "--http-cert",
                            dir.Path("cert.pem"), "--http-key", dir.Path("key.pem")}),
                 dir.Path("out"), dir.Path("err"));
    const std::string port = AwaitInFile(dir.Path("out"), R"(front desk at https://0\.0\.0\.0:(\d+)/ \(log in)", 30);
    ASSERT_FALSE(port.empty()) << ReadFile(dir.Path("out")) << ReadFile(dir.Path("err"));
    EXPECT_EQ(ReadFile(dir.Path("out")).find("NOT ENCRYPTED"), std::string::npos);
    const std::string base = "https://127.0.0.1:" + port;
    // The certificate is self-signed, so it serves as its own CA file. It is issued to localhost,
    // hence the URL uses that name and --resolve points it at 127.0.0.1. The -d option makes the
    // request a POST.
    ASSERT_EQ(
        RunTool({curl, "-sS", "-i", "--cacert", dir.Path("cert.pem"), "--resolve", "localhost:" + port + ":127.0.0.1",
                 "https://localhost:" + port + "/login", "-d", std::string("token=") + kToken},
                dir, out),
        0);
    // Without -f curl also exits with 0 on an HTTP error, so the status is looked up in the
    // headers that -i adds to the output.
    EXPECT_NE(out.find("HTTP/1.1 303"), std::string::npos) << out;
    // The line end in the pattern pins Secure as the last attribute of the cookie.
    EXPECT_NE(out.find("; HttpOnly; SameSite=Strict; Secure\r\n"), std::string::npos) << out;
    // The same port in plain HTTP answers nothing a browser would take.
    RunTool({curl, "-sS", "-i", "--max-time", "5", "http://127.0.0.1:" + port + "/login"}, dir, out);
    // The exit status of curl is not checked here, because a failed exchange is as good as an
    // answer other than 200.
    EXPECT_EQ(out.find("HTTP/1.1 200"), std::string::npos) << out;
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(30), 0);
}

TEST_F(DeskHttps, WithoutOneTheStartAndThePagesSayTheLinkIsNotEncrypted) {
    Process host(Host(dir, {"--http", "0.0.0.0:0", "--http-token-file", dir.Path("token")}), dir.Path("out"),
                 dir.Path("err"));
    const std::string port = AwaitInFile(dir.Path("out"), R"(front desk at http://0\.0\.0\.0:(\d+)/ )", 30);
    ASSERT_FALSE(port.empty()) << ReadFile(dir.Path("err"));
    // The outer parentheses capture the whole sentence, so a match is not empty. Waiting, not
    // reading once, allows for the warning being written after the start line.
    EXPECT_NE(AwaitInFile(dir.Path("out"),
                          "(NOT ENCRYPTED: the access token and the session cross the network in "
                          "plain text \\(give --http-cert and --http-key for HTTPS\\))",
                          5),
              "");
    std::string out;
    ASSERT_EQ(RunTool({curl, "-sS", "http://127.0.0.1:" + port + "/login"}, dir, out), 0);
    EXPECT_NE(out.find("Not encrypted: this page, the access token and the session travel over the network in plain "
                       "text."),
              std::string::npos)
        << out;
    // The bearer header opens the front page without a login, so the warning is checked behind the
    // token as well.
    ASSERT_EQ(
        RunTool({curl, "-sS", "-H", std::string("Authorization: Bearer ") + kToken, "http://127.0.0.1:" + port + "/"},
                dir, out),
        0);
    EXPECT_NE(out.find("Not encrypted:"), std::string::npos);
    ASSERT_EQ(RunTool({curl, "-sS", "-H", "Accept-Language: hr", "http://127.0.0.1:" + port + "/login"}, dir, out), 0);
    EXPECT_NE(out.find("Nije šifrirano: ova stranica, pristupni ključ i sesija putuju mrežom"), std::string::npos)
        << out;
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(30), 0);
}

TEST_F(DeskHttps, ACertificateNeedsItsKeyAndBothMustBeRead) {
    std::string out;
    struct Case {
        std::vector<std::string> options;
        int status;
        const char* message;
    };
    WriteFile(dir.Path("junk.pem"), "not a certificate\n");
    chmod(dir.Path("junk.pem").c_str(), 0600);  // a key the secret rule takes
    // A certificate without a key must end with status 2, a mistake in the options, even though
    // the file is junk. With both options given the junk is what counts, and the status is 1.
    for (const Case& c : {Case{{"--http-cert", dir.Path("junk.pem")}, 2, "--http-cert and --http-key go together"},
                          Case{{"--http-cert", dir.Path("junk.pem"), "--http-key", dir.Path("junk.pem")},
                               1,
                               "cannot read the certificate "}}) {
        std::vector<std::string> options{"--http", "127.0.0.1:0"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        Process host(Host(dir, options), dir.Path("out"), dir.Path("err"));
        EXPECT_EQ(host.Wait(30), c.status);
        EXPECT_NE(ReadFile(dir.Path("err")).find(c.message), std::string::npos) << ReadFile(dir.Path("err"));
    }
}

// One rule for the token and the key: a key that all may read is refused as
// the token is, another user's file is refused, and root:pbxlink 0640 (the
// README's recipe) is taken.
TEST_F(DeskHttps, TheKeyAndTheTokenFollowOneRuleForSecrets) {
    std::string out;
    ASSERT_EQ(RunTool({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                       "-keyout", dir.Path("key.pem"), "-out", dir.Path("cert.pem"), "-days", "2", "-subj",
                       "/CN=localhost"},
                      dir, out),
              0);
    // Only the token and key files vary between the starts.
    auto start = [&](const std::string& token, const std::string& key) {
        return Host(dir, {"--http", "127.0.0.1:0", "--http-token-file", token, "--http-cert", dir.Path("cert.pem"),
                          "--http-key", key});
    };
    // Set after openssl has created the file with a mode of its own. The token is still 0600, so
    // the refusal must come from the key.
    chmod(dir.Path("key.pem").c_str(), 0644);
    {
        Process host(start(dir.Path("token"), dir.Path("key.pem")), dir.Path("out"), dir.Path("err"));
        EXPECT_EQ(host.Wait(30), 4);
        EXPECT_NE(ReadFile(dir.Path("err")).find("the private key " + dir.Path("key.pem") + " can be read by users"),
                  std::string::npos)
            << ReadFile(dir.Path("err"));
        EXPECT_NE(ReadFile(dir.Path("err")).find("chmod 600"), std::string::npos);
    }
    // Without the read bit for others the key is no longer a reason to refuse, which leaves the
    // owner of the token as the only one in the next case.
    chmod(dir.Path("key.pem").c_str(), 0640);
    // Without root the test returns here and has checked the open key only.
    if (geteuid() != 0) return;  // giving files away needs root
    WriteFile(dir.Path("theirs"), std::string(kToken) + "\n");
    chmod(dir.Path("theirs").c_str(), 0600);
    // A group of -1 leaves the group unchanged, and a numeric uid needs no account behind it.
    ASSERT_EQ(chown(dir.Path("theirs").c_str(), 4321, static_cast<gid_t>(-1)), 0);
    {
        Process host(start(dir.Path("theirs"), dir.Path("key.pem")), dir.Path("out"), dir.Path("err"));
        EXPECT_EQ(host.Wait(30), 4);
        EXPECT_NE(ReadFile(dir.Path("err")).find("belongs to uid 4321"), std::string::npos) << ReadFile(dir.Path("err"));
        EXPECT_NE(ReadFile(dir.Path("err")).find("chown"), std::string::npos);
    }
    // root:GROUP 0640 for both: the desk starts.
    chmod(dir.Path("token").c_str(), 0640);
    ASSERT_EQ(chown(dir.Path("token").c_str(), 0, 4321), 0);
    ASSERT_EQ(chown(dir.Path("key.pem").c_str(), 0, 4321), 0);
    Process host(start(dir.Path("token"), dir.Path("key.pem")), dir.Path("out"), dir.Path("err"));
    // No port is needed here; the parentheses around https only give the wait something to return.
    EXPECT_NE(AwaitInFile(dir.Path("out"), R"(front desk at (https)://)", 30), "") << ReadFile(dir.Path("err"));
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(30), 0);
}

}  // namespace
}  // namespace pbxhost::testing
