// The forwarder: a thread that sends the station's outbox to the central
// database in order, a batch per transaction, and marks a batch sent only
// once the central database has committed it; a batch sent again after any
// failure stores nothing twice. It sleeps until a record is stored
// (Wake), and after a failure waits longer each time, up to a minute,
// looking every second whether the server answers again.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "central/central_link.h"
#include "central/central_options.h"
#include "common/console.h"
#include "store/outbox.h"

namespace pbxhost {

class Forwarder {
public:
    Forwarder(CentralOptions options, std::string password, std::string localId, Console& console);
    ~Forwarder();  // Stop()
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    // Opens its own connection to the station's database and starts.
    bool Start(const std::string& database, std::string& error);
    void Wake();
    void Stop();

private:
    void Loop();
    bool SendOne(bool& sentSome);
    void Failed(const std::string& text, bool unreachable);
    void WaitAfterFailure(bool unreachable);
    void CheckBacklogAlert();
    bool Sleep(std::chrono::milliseconds most);  // false when stopping

    CentralOptions options_;
    std::string localId_;
    Console& console_;
    CentralLink link_;
    std::unique_ptr<Outbox> outbox_;
    int64_t stationId_ = 0;
    std::chrono::milliseconds backoff_{0};
    std::string lastProblem_;
    bool troubled_ = false;  // failed since the last batch went
    bool alerted_ = false;
    std::chrono::steady_clock::time_point nextAlertLook_{};
    pid_t alertPid_ = -1;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace pbxhost
