/*
 * Runs the links that carry the driver's bytes against real peers inside the test process: a
 * socket pair, a pseudo-terminal and a listening socket on the loopback address. The tests drive a
 * link with ReadByte and Write, read the other end with Drain and compare the link's own messages
 * through Notices. Much of it is about a line that fails: reads and writes must come back as
 * false, and a lost TCP connection must be made again by a later read.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "link/fd_link.h"
#include "link/serial_link.h"
#include "link/tcp_link.h"

namespace pbxhost {
namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// What the peer of a link received, read with a short wait.
std::string Drain(int fd, int waitMs = 200) {
    std::string text;
    struct pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, waitMs) > 0) {
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // poll also reports a closed line as readable; without this the loop would not end.
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // Once bytes flow, 20 ms of silence end the text; only the first wait is the full waitMs.
        waitMs = 20;
    }
    return text;
}

// Collects a link's messages under a lock, so the sink may be called from another thread. The sink
// holds a pointer to this object, so Notices must be declared before the link that uses it in
// order to outlive it.
struct Notices {
    std::mutex mutex;
    std::vector<std::string> lines;
    LinkNotice Sink() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
        };
    }
    std::string All() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        return text;
    }
};

TEST(FdLink, ReadsWaitForTheTimeOutAndAGoneLineFails) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Notices notices;
    FdLink link(fds[0], "pair", notices.Sink());
    uint8_t byte = 0;
    auto start = Clock::now();
    EXPECT_FALSE(link.ReadByte(byte, 150));
    EXPECT_GE(MsSince(start), 140);

    // Two bytes arrive at once but are read one by one: the second must not be lost.
    ASSERT_EQ(write(fds[1], "tT", 2), 2);
    ASSERT_TRUE(link.ReadByte(byte, 150));
    EXPECT_EQ(byte, 't');
    ASSERT_TRUE(link.ReadByte(byte, 150));
    EXPECT_EQ(byte, 'T');
    const uint8_t ack = 0x06;
    ASSERT_TRUE(link.Write(&ack, 1));
    EXPECT_EQ(Drain(fds[1]), "\x06");

    close(fds[1]);
    start = Clock::now();
    EXPECT_FALSE(link.ReadByte(byte, 100));
    EXPECT_GE(MsSince(start), 90);  // a gone line still keeps the driver's pace
    // Writing to a socket whose other end is closed raises SIGPIPE by default, which would end the
    // test program; here it must come back as false.
    EXPECT_FALSE(link.Write(&ack, 1));
    EXPECT_EQ(notices.All(), "pair: the line has gone (end of file or error)\n");
}

class PtyPair {
public:
    // The pseudo-terminal plays the serial port: the link opens the slave by name, and the test
    // holds the master as the device at the far end. If a step fails, the slave's name stays
    // empty. ptsname returns a buffer that later calls may overwrite, so the name is copied at
    // once.
    PtyPair() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = ptsname(master_);
    }
    ~PtyPair() {
        if (master_ >= 0) close(master_);
    }
    int master() const { return master_; }
    const std::string& slave() const { return slave_; }

private:
    int master_ = -1;
    std::string slave_;
};

TEST(SerialLink, LineSettingsBecomeTerminalAttributes) {
    struct Case {
        SerialSettings settings;
        speed_t speed;
        tcflag_t size;
        bool parity, odd, twoStops;
    } cases[] = {
        {{"", 9600, 8, Parity::kNone, 1}, B9600, CS8, false, false, false},
        {{"", 19200, 7, Parity::kEven, 2}, B19200, CS7, true, false, true},
        {{"", 2400, 7, Parity::kOdd, 1}, B2400, CS7, true, true, false},
        {{"", 115200, 5, Parity::kNone, 2}, B115200, CS5, false, false, true},
    };
    for (const auto& c : cases) {
        struct termios tio {};
        // Starts with the opposite of what is wanted switched on, so a flag that is merely left
        // alone shows up. The 7-bit, even, two-stop case, for example, must end as CS7 with PARENB
        // and CSTOPB set and PARODD cleared.
        tio.c_cflag = CRTSCTS | CS8 | PARENB | PARODD | CSTOPB;
        tio.c_iflag = IXON | IXOFF | ICRNL;
        tio.c_lflag = ICANON | ECHO | ISIG;
        tio.c_oflag = OPOST;
        ASSERT_TRUE(ApplyLineSettings(c.settings, tio));
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(cfgetispeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
        EXPECT_EQ((tio.c_cflag & PARENB) != 0, c.parity);
        EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((tio.c_iflag & INPCK) != 0, c.parity);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStops);
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);  // no flow control, either kind
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        EXPECT_EQ(tio.c_cc[VMIN], 1);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

TEST(SerialLink, OpensTheDeviceRaw) {
    PtyPair pty;
    ASSERT_FALSE(pty.slave().empty());
    std::string error;
    auto link = OpenSerial({pty.slave(), 19200, 8, Parity::kNone, 1}, {}, error);
    ASSERT_TRUE(link) << error;
    EXPECT_EQ(link->Describe(), pty.slave() + " 19200 8N1");
    // The attributes belong to the terminal, not to the descriptor, so a second open shows what
    // the link has set.
    const int fd = open(pty.slave().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    struct termios tio {};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    close(fd);
    // A pseudo-terminal keeps the speed and the raw mode (not the frame settings).
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
}

TEST(SerialLink, BytesPassBothWaysUnchanged) {
    PtyPair pty;
    std::string error;
    auto link = OpenSerial({pty.slave(), 9600, 8, Parity::kNone, 1}, {}, error);
    ASSERT_TRUE(link) << error;
    // All 256 values, because a terminal that is not raw treats some as its own: 0x03 would be an
    // interrupt, 0x11 and 0x13 flow control, and 0x0D could become 0x0A.
    const std::string all = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
        return s;
    }();
    ASSERT_TRUE(link->Write(reinterpret_cast<const uint8_t*>(all.data()), all.size()));
    EXPECT_EQ(Drain(pty.master()), all);
    ASSERT_EQ(write(pty.master(), all.data(), all.size()), static_cast<ssize_t>(all.size()));
    std::string got;
    uint8_t byte;
    while (got.size() < all.size() && link->ReadByte(byte, 200)) got += static_cast<char>(byte);
    EXPECT_EQ(got, all);
}

TEST(SerialLink, WhatIsNoSerialDeviceIsRefused) {
    std::string error;
    EXPECT_FALSE(OpenSerial({"/dev/null", 9600, 8, Parity::kNone, 1}, {}, error));
    EXPECT_EQ(error, "/dev/null: not a serial device");
    EXPECT_FALSE(OpenSerial({"/nonexistent/tty", 9600, 8, Parity::kNone, 1}, {}, error));
    EXPECT_EQ(error, "/nonexistent/tty: No such file or directory");
}

class Listener {
public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port in the zeroed address is 0, so the system picks a free one, and getsockname
        // below tells which.
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 4);
        socklen_t size = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { Close(); }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // The kernel completes connections in the listen queue, so a link can connect on the same
    // thread before Accept is called. The wait is bounded: without a connection the result is -1
    // instead of a hang.
    int Accept(int waitMs = 2000) {
        struct pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return -1;
        return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    std::string port() const { return std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(TcpLink, AfterADropItFailsMeanwhileThenReconnects) {
    Listener server;
    Notices notices;
    TcpSettings settings;
    ASSERT_TRUE([&] {
        std::string error;
        return ParseTcpAddress("127.0.0.1:" + server.port(), settings, error);
    }());
    settings.firstRetryMs = 100;
    TcpLink link(settings, notices.Sink());
    ASSERT_TRUE(link.Connect());
    int peer = server.Accept();
    ASSERT_GE(peer, 0);

    uint8_t byte = 0;
    ASSERT_EQ(write(peer, "t", 1), 1);
    ASSERT_TRUE(link.ReadByte(byte, 500));
    EXPECT_EQ(byte, 't');
    const uint8_t nak = 0x15;
    ASSERT_TRUE(link.Write(&nak, 1));
    EXPECT_EQ(Drain(peer), "\x15");

    close(peer);  // the serial server drops the connection
    EXPECT_FALSE(link.ReadByte(byte, 50));
    EXPECT_FALSE(link.Write(&nak, 1));  // down: a failure, never a stop
    // A read after the back-off connects again.
    EXPECT_FALSE(link.ReadByte(byte, 300));
    // The read above could last 300 ms, longer than the 100 ms of back-off, so it had time to
    // connect again; it was false because the server had sent nothing.
    peer = server.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(link.Write(&nak, 1));
    EXPECT_EQ(Drain(peer), "\x15");
    ASSERT_EQ(write(peer, "T", 1), 1);
    ASSERT_TRUE(link.ReadByte(byte, 500));
    EXPECT_EQ(byte, 'T');
    EXPECT_EQ(link.reconnects(), 1);
    close(peer);
    const std::string expected = link.Describe() + ": connected\n" + link.Describe() +
                                 ": connection lost; next try in 100 ms\n" + link.Describe() + ": connected\n";
    // The second close of peer adds no line, since the link neither reads nor writes after it.
    EXPECT_EQ(notices.All(), expected);
}

TEST(TcpLink, WithoutAServerTheWaitBetweenTriesDoubles) {
    std::string port;
    {
        // Takes a port the system had free and gives it up at the end of the block, so that a
        // connection there is refused.
        Listener gone;
        port = gone.port();
    }
    TcpSettings settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    settings.firstRetryMs = 40;
    settings.longestRetryMs = 160;
    Notices notices;
    TcpLink link(settings, notices.Sink());
    uint8_t byte;
    const auto start = Clock::now();
    while (MsSince(start) < 600) EXPECT_FALSE(link.ReadByte(byte, 50));
    const std::string all = notices.All();
    const std::string refused = link.Describe() + ": cannot connect: Connection refused; next try in ";
    // Waits of 40, 80, 160 and again 160 ms put the tries at about 0, 40, 120, 280 and 440 ms, so
    // 600 ms are enough to see the wait stop growing at longestRetryMs. The 6 is the length of "40
    // ms" and its newline.
    EXPECT_EQ(all.substr(0, refused.size() + 6), refused + "40 ms\n") << all;
    EXPECT_NE(all.find(refused + "80 ms\n"), std::string::npos) << all;
    EXPECT_NE(all.find(refused + "160 ms\n"), std::string::npos) << all;
    EXPECT_EQ(all.find(refused + "320 ms\n"), std::string::npos) << all;
}

}  // namespace
}  // namespace pbxhost
