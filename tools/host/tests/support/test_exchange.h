// An exchange of the tests' own on a loopback TCP port, for the program run
// as a process: it answers polls, sends its reports until each is
// acknowledged, takes command frames, and tells the test the moments
// around each report frame, so that the test can kill the host there.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pbxhost::testing {

// A call record from extension 101 to "0038521555" + n, ended on
// 14 March 2026 at 10:(20 + n), 60 + n seconds, 2 + n pulses.
std::string TestCallBody(int n);
// A "40" wake-up report for 7:45 on 14 March 2026.
std::string TestWakeUpBody(const std::string& extension);

enum class Moment {
    kNakRead,    // the driver's NAK that asks for the frame has come
    kFrameSent,  // the frame's last byte is out
    kAckRead,    // the driver's ACK of the frame has come
};

class TestExchange {
public:
    // Listens on 127.0.0.1, a free port or the one given.
    explicit TestExchange(int port = 0);
    ~TestExchange();

    int port() const { return port_; }
    // A report body (code first), sent when the driver next polls.
    void AddReport(const std::string& body);
    // Called on the exchange's thread at each moment of report index
    // (in the order of AddReport); ms is the time since the frame went out
    // (0 for kNakRead and kFrameSent).
    using Watcher = std::function<void(Moment moment, size_t report)>;
    void OnEachMoment(Watcher watcher);
    // Called while the frame waits for its answer, about every 5 ms, with
    // the milliseconds since the frame's last byte.
    using Waiter = std::function<void(size_t report, long ms)>;
    void WhileAnswerAwaited(Waiter waiter);
    // The exchange misses the first ACK of these reports and sends them again.
    void MissFirstAck(size_t report);
    // Silent: polls go unanswered.
    void SetSilent(bool silent) { silent_ = silent; }

    size_t acknowledged(size_t report) const;  // ACKs the exchange took
    size_t sends(size_t report) const;
    bool AllAcknowledged() const;
    int connections() const { return connections_.load(); }
    long polls() const { return polls_.load(); }
    long commandFrames() const { return commandFrames_.load(); }

private:
    struct Report {
        std::string body;
        size_t sends = 0;
        size_t acks = 0;
        bool missAck = false;
    };
    void Loop();
    void Serve(int fd);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<int> connections_{0};
    std::atomic<long> polls_{0};
    std::atomic<long> commandFrames_{0};
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
    Watcher watcher_;
    Waiter waiter_;
    std::thread thread_;
};

}  // namespace pbxhost::testing
