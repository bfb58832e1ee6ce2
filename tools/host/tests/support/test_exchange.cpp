#include "support/test_exchange.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "report_bodies.h"

namespace pbxhost::testing {
namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kEnq = 0x05, kAck = 0x06, kNak = 0x15;

// One byte within timeoutMs: 1 a byte, 0 none yet, -1 the peer has gone.
int ReadOne(int fd, uint8_t& byte, int timeoutMs) {
    struct pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready == 0) return 0;
    if (ready < 0) return -1;
    // A closed peer (read gives 0) and an error both become -1, on which Serve leaves the
    // connection.
    return read(fd, &byte, 1) == 1 ? 1 : -1;
}

// One send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL keeps a closed peer
// from ending the test with SIGPIPE; after an error the rest is dropped, and the next ReadOne
// finds out about the peer.
void Send(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// The check byte is the XOR of the body and ETX, without STX: for the body "40" it is 0x34 ^ 0x30
// ^ 0x03 = 0x07.
std::string Frame(const std::string& body) {
    uint8_t bcc = kEtx;
    for (unsigned char c : body) bcc ^= c;
    return std::string(1, static_cast<char>(kStx)) + body + static_cast<char>(kEtx) + static_cast<char>(bcc);
}

}  // namespace

std::string TestCallBody(int n) {
    pbxsim::CallRecordFields call;
    // The minute is 20 + n without a carry, so n from 0 to 39 gives a real time.
    call.end = pbxclock::WallTime{2026, 3, 14, 10, 20 + n, 0};
    call.extension = "101";
    call.durationSeconds = 60 + n;
    call.pulses = 2 + n;
    call.dialled = "0038521555" + std::to_string(n);
    return pbxsim::CallRecordBody(call, false, n);
}

std::string TestWakeUpBody(const std::string& extension) {
    pbxsim::WakeUpFields wake;
    wake.date = pbxclock::WallTime{2026, 3, 14, 7, 45, 0};
    wake.extension = extension;
    wake.hour = 7;
    wake.minute = 45;
    return pbxsim::WakeUpBody(wake, 9);
}

TestExchange::TestExchange(int port) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t size = sizeof address;
    // With port 0 the system picks the port and getsockname reads it back. When one of the steps
    // fails, port() stays 0.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(listener_, 4) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port_ = ntohs(address.sin_port);
    // Started last, when the listener is ready; thread_ is also the last member declared, so all
    // that Loop uses is constructed before it.
    thread_ = std::thread([this] { Loop(); });
}

TestExchange::~TestExchange() {
    // The thread sees the flag after at most one poll timeout, 50 ms in Loop or 5 ms in Serve,
    // plus the time of a running callback. It is joined before the listener closes, so that it
    // never polls a closed descriptor.
    stop_ = true;
    thread_.join();
    close(listener_);
}

void TestExchange::AddReport(const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(Report{body});
}

void TestExchange::OnEachMoment(Watcher watcher) {
    std::lock_guard<std::mutex> lock(mutex_);
    watcher_ = std::move(watcher);
}

void TestExchange::WhileAnswerAwaited(Waiter waiter) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiter_ = std::move(waiter);
}

void TestExchange::MissFirstAck(size_t report) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Holds for one ACK only: Serve clears the flag when it uses it. An index not yet added
    // throws.
    reports_.at(report).missAck = true;
}

size_t TestExchange::acknowledged(size_t report) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_.at(report).acks;
}

size_t TestExchange::sends(size_t report) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_.at(report).sends;
}

bool TestExchange::AllAcknowledged() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // With no reports at all this is true.
    for (const auto& r : reports_)
        if (r.acks == 0) return false;
    return true;
}

void TestExchange::Loop() {
    while (!stop_) {
        struct pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        Serve(fd);
        close(fd);
    }
}

void TestExchange::Serve(int fd) {
    using Clock = std::chrono::steady_clock;
    enum class State { kIdle, kAwaitNak, kAwaitAnswer, kCommand } state = State::kIdle;
    size_t current = 0;
    Clock::time_point frameSent;
    std::string command;
    // The callback is copied under the lock and called without it, so a watcher may itself call
    // AddReport() or sends() without a deadlock.
    auto tell = [this](Moment moment, size_t report) {
        Watcher watcher;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            watcher = watcher_;
        }
        if (watcher) watcher(moment, report);
    };
    // The first report still to be acknowledged, or none.
    auto due = [this](size_t& index) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (index = 0; index < reports_.size(); ++index)
            if (reports_[index].acks == 0) return true;
        return false;
    };
    while (!stop_) {
        uint8_t byte = 0;
        const int got = ReadOne(fd, byte, 5);
        if (got < 0) return;
        if (got == 0) {
            if (state == State::kAwaitAnswer) {
                Waiter waiter;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    waiter = waiter_;
                }
                const long ms = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - frameSent).count());
                if (waiter) waiter(current, ms);
            }
            continue;
        }
        if (state == State::kCommand) {
            // ENQ, ACK, then STX body ETX BCC: taken as it comes.
            command += static_cast<char>(byte);
            // The frame is complete one byte after ETX. That last byte is the BCC, which is taken
            // without being checked.
            if (command.size() >= 2 && static_cast<uint8_t>(command[command.size() - 2]) == kEtx) {
                ++commandFrames_;
                Send(fd, std::string(1, static_cast<char>(kAck)));
                command.clear();
                state = State::kIdle;
            }
            continue;
        }
        if (state == State::kAwaitNak) {
            if (byte == kNak) {
                tell(Moment::kNakRead, current);
                std::string body;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    ++reports_[current].sends;
                    body = reports_[current].body;
                }
                Send(fd, Frame(body));
                frameSent = Clock::now();
                state = State::kAwaitAnswer;
                tell(Moment::kFrameSent, current);
                continue;
            }
            // Anything but a NAK withdraws the offer, and the byte goes on to the idle handling
            // below: a "T" here counts as a new poll.
            state = State::kIdle;
        } else if (state == State::kAwaitAnswer) {
            if (byte == kAck) {
                bool missed = false;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    Report& report = reports_[current];
                    missed = report.missAck;
                    report.missAck = false;
                    // A missed ACK leaves acks at 0, so due() picks the same report at the next
                    // poll and its sends go to 2.
                    if (!missed) ++report.acks;
                }
                state = State::kIdle;
                if (!missed) tell(Moment::kAckRead, current);
                continue;
            }
            state = State::kIdle;  // a NAK, or no answer: sent again at a later poll
            if (byte == kNak) continue;
        }
        // Silence covers polls only, and these are not counted in polls(); an ENQ is still
        // answered.
        if (byte == 'T' && silent_) continue;
        if (byte == 'T') {
            ++polls_;
            if (due(current)) {
                Send(fd, "t");
                state = State::kAwaitNak;
            } else {
                Send(fd, "T");
            }
        } else if (byte == kEnq) {
            Send(fd, std::string(1, static_cast<char>(kAck)));
            command.clear();
            state = State::kCommand;
        }
        // Any other byte (a second ACK) is let pass.
    }
}

}  // namespace pbxhost::testing
