// The driver may give a command up at any point (a write failed after the
// ACK to ENQ, the line dropped in the middle of the frame, the host closed
// and reopened its port): the exchange answers the next polls all the same.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "child_process.h"
#include "exchange_model.h"
#include "model_test_support.h"

using namespace pbxsim;
using namespace simtest;

namespace {

// Breaks a command off at different points and checks that the exchange still answers polls and
// enters the command in its ledger as cut short. The NeverWedges tests drive an ExchangeModel
// directly and pass the time in as milliseconds, so nothing really waits. The NeverWedgesCommand
// tests start the simulator as a child process and cut the frame over TCP and over a
// pseudo-terminal, in real time. The frame they cut, kCutFrame, starts with STX but has neither
// ETX nor block check, so it can never be taken as complete.
const std::string kCutFrame = "\x02" "65 001 240315 0625 101 ";

// An exchange with nothing to report sends the T back. The first poll, 500 ms after the ACK, must
// already get that answer, so the model may not sit out its 2 s wait for the frame.
TEST(NeverWedges, PollsAfterAnEnqWithoutAFrameAreAnswered) {
    ExchangeModel model{SimSettings()};
    EXPECT_EQ(AnswerTo(model, kEnq, 0), kAck);
    // The frame could not be written; the driver polls from its next turn on.
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(AnswerTo(model, "T", 500 * i), "T") << "poll " << i;
    EXPECT_EQ(AnswerTo(model, kEnq, 4500), kAck) << "a new ENQ is taken";
    const Ledger& ledger = model.ledger();
    // The second ENQ has been acknowledged, yet there is one entry: a command is entered when it
    // ends, not when its ENQ is taken.
    ASSERT_EQ(ledger.commands.size(), 1u);
    EXPECT_TRUE(ledger.commands[0].cutShort);
    EXPECT_FALSE(ledger.commands[0].acknowledged);
    EXPECT_EQ(ledger.commands[0].reason, "no frame after ACK to ENQ");
    EXPECT_EQ(ledger.polls, 8);
}

TEST(NeverWedges, StrayBytesDoNotKeepTheCommandWaiting) {
    ExchangeModel model{SimSettings()};
    AnswerTo(model, kEnq, 0);
    // Six bytes, 400 ms apart. If each one restarted the wait, only 400 ms would have passed at
    // the last and the command would still be open.
    for (int at = 400; at <= 2400; at += 400) AnswerTo(model, "x", at);
    ASSERT_EQ(model.ledger().commands.size(), 1u) << "given up 2 s after the ACK, whatever came between";
    EXPECT_TRUE(model.ledger().commands[0].cutShort);
    EXPECT_EQ(AnswerTo(model, "T", 2500), "T");
}

TEST(NeverWedges, PollAfterAPauseInsideACommandFrameEndsIt) {
    ExchangeModel model{SimSettings()};
    AnswerTo(model, kEnq, 0);
    // AnswerTo gives all these bytes the same time, so the first gap in the frame is the 600 ms
    // before the poll at 700.
    AnswerTo(model, kCutFrame, 100);
    // A frame's bytes come 10 ms apart; a poll 500 ms on belongs to the next turn.
    EXPECT_EQ(AnswerTo(model, "T", 700), "T");
    EXPECT_EQ(AnswerTo(model, "T", 1300), "T");
    ASSERT_EQ(model.ledger().commands.size(), 1u);
    EXPECT_TRUE(model.ledger().commands[0].cutShort);
    EXPECT_EQ(model.ledger().commands[0].reason, "command frame cut short");
}

// The line drops at three stages: inside a command frame, after the t that announces a report, and
// after the report's frame. The command is given up, while the report stays queued until it is
// acknowledged.
TEST(NeverWedges, ALineDropEndsWhatWasInProgress) {
    ExchangeModel model{SimSettings()};
    AnswerTo(model, kEnq, 0);
    AnswerTo(model, kCutFrame, 10);
    model.OnLineDown("connection closed", 20);
    EXPECT_EQ(AnswerTo(model, "T", 30), "T");

    model.QueueCode("31");
    EXPECT_EQ(AnswerTo(model, "T", 40), "t");
    model.OnLineDown("connection closed", 50);  // before the NAK that invites the frame
    EXPECT_EQ(AnswerTo(model, "T", 60), "t");
    // The literal is split because a hex escape takes in all hex digits that follow it, so the 31
    // would become part of the STX escape.
    EXPECT_EQ(AnswerTo(model, kNak, 70).substr(0, 3), "\x02" "31");
    model.OnLineDown("connection closed", 80);  // before the driver's answer
    EXPECT_EQ(AnswerTo(model, "T", 90), "t") << "the report is sent again";
    AnswerTo(model, kNak, 100);
    AnswerTo(model, kAck + kAck, 110);

    const Ledger& ledger = model.ledger();
    ASSERT_EQ(ledger.commands.size(), 1u);
    EXPECT_TRUE(ledger.commands[0].cutShort);
    EXPECT_EQ(ledger.commands[0].reason, "connection closed");
    ASSERT_EQ(ledger.reports.size(), 1u);
    // The frame went out at 70 ms and again at 100. The drop at 50 came before any frame and
    // counts as neither a send nor a cut-off; the one at 80 is the single cut-off.
    EXPECT_EQ(ledger.reports[0].sends, 2);
    EXPECT_EQ(ledger.reports[0].refusals, 0) << "no NAK was given";
    EXPECT_EQ(ledger.reports[0].cutOff, 1);
    EXPECT_EQ(ledger.reports[0].outcome, ReportOutcome::kAcknowledged);
    EXPECT_TRUE(ledger.violations.empty()) << model.Summary();
    const std::string summary = model.Summary();
    EXPECT_NE(summary.find("commands: 1 (acknowledged 0, refused 0, cut short 1)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("number 1: cut short (connection closed)"), std::string::npos) << summary;
}

// Reads what comes within timeoutMs, up to n bytes.
std::string ReadUpTo(int fd, size_t n, int timeoutMs) {
    std::string got;
    const auto until = ChildProcess::Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n && ChildProcess::Clock::now() < until) {
        // Waiting in slices of 50 ms lets the loop look at its deadline again, so it overruns
        // timeoutMs by about one slice at most.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char c;
        // A closed line or an error gives back what has come so far, which the caller sees as a
        // short string, just as after a timeout.
        if (read(fd, &c, 1) != 1) break;
        got += c;
    }
    return got;
}

// Polls every 500 ms as the driver does after giving a command up; the
// number of polls answered.
int PollsAnswered(int fd, int polls) {
    int answered = 0;
    for (int i = 0; i < polls; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (write(fd, "T", 1) != 1) break;
        if (ReadUpTo(fd, 1, 1000) == "T") ++answered;
    }
    return answered;
}

// The caller owns the descriptor returned and must close it. On failure the socket is closed here
// and the result is -1.
int ConnectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(NeverWedgesCommand, CommandFrameCutByATcpDrop) {
    ChildProcess sim(PBXLINK_SIM_COMMAND, {"--tcp", "0", "--exit-after", "60"});
    const std::string first = sim.FirstLine(15000);
    ASSERT_EQ(first.rfind("tcp: 127.0.0.1:", 0), 0u) << first;
    const int port = std::stoi(first.substr(first.rfind(':') + 1));

    int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "\x05", 1), 1);
    EXPECT_EQ(ReadUpTo(fd, 1, 3000), "\x06");
    ASSERT_EQ(write(fd, kCutFrame.data(), kCutFrame.size()), static_cast<ssize_t>(kCutFrame.size()));
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(PollsAnswered(fd, 6), 6);
    close(fd);

    EXPECT_EQ(sim.Terminate(), 0);
    const std::string& out = sim.Output();
    EXPECT_NE(out.find("commands: 1 (acknowledged 0, refused 0, cut short 1)"), std::string::npos) << out;
    EXPECT_NE(out.find("cut short (connection closed)"), std::string::npos) << out;
}

bool OpenRaw(const std::string& path, int& fd) {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    termios mode{};
    // Raw mode is needed for single control bytes: in line mode the terminal would hold back an
    // ACK until a newline came, and ReadUpTo would time out.
    tcgetattr(fd, &mode);
    cfmakeraw(&mode);
    tcsetattr(fd, TCSANOW, &mode);
    return true;
}

TEST(NeverWedgesCommand, CommandFrameCutByAPseudoTerminalClosedAndReopened) {
    ChildProcess sim(PBXLINK_SIM_COMMAND, {"--pty", "--exit-after", "60"});
    const std::string first = sim.FirstLine(15000);
    ASSERT_EQ(first.rfind("pty: ", 0), 0u) << first;
    const std::string path = first.substr(5);

    int fd = -1;
    ASSERT_TRUE(OpenRaw(path, fd)) << path;
    ASSERT_EQ(write(fd, "\x05", 1), 1);
    EXPECT_EQ(ReadUpTo(fd, 1, 3000), "\x06");
    ASSERT_EQ(write(fd, kCutFrame.data(), kCutFrame.size()), static_cast<ssize_t>(kCutFrame.size()));
    // Waits until the written bytes have been sent, so that the close comes after the cut frame
    // and not in place of it.
    tcdrain(fd);
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The same path is opened again, so the simulator must keep its terminal usable after the host
    // has closed it.
    ASSERT_TRUE(OpenRaw(path, fd)) << path;
    EXPECT_EQ(PollsAnswered(fd, 6), 6);
    close(fd);

    EXPECT_EQ(sim.Terminate(), 0);
    const std::string& out = sim.Output();
    // The reason is not checked here, unlike in the TCP test; only the count of commands cut short
    // matters.
    EXPECT_NE(out.find("commands: 1 (acknowledged 0, refused 0, cut short 1)"), std::string::npos) << out;
}

}  // namespace
