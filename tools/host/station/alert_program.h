// The operator's commands for a link that goes down or comes up: run with
// no shell, the arguments as given, one at a time in the order of events,
// on a thread of their own so the driver never waits for them. Each gets
// the host's environment and:
//   PBXLINK_EVENT   exchange-silent, exchange-answering, connection-lost, connection-made
//   PBXLINK_LINK    down or up
//   PBXLINK_STATE   the link's condition: starting, answering, silent, reconnecting, stopped
//   PBXLINK_TIME    local time of the event, YYYY-MM-DD HH:MM:SS
//   PBXLINK_DETAIL  the link's own words, when it gave some
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/console.h"
#include "station/live_state.h"

namespace pbxhost {

// "notify-send --urgency critical": words split at blanks, nothing else
// interpreted (no quotes, variables or patterns). Empty: no command.
std::vector<std::string> SplitProgramLine(const std::string& text);

class AlertPrograms {
public:
    // A command is a program and its arguments; empty: none for that side.
    AlertPrograms(std::vector<std::string> onDown, std::vector<std::string> onUp, Console& console,
                  int timeLimitMs = 60000);
    ~AlertPrograms();  // Finish()
    AlertPrograms(const AlertPrograms&) = delete;
    AlertPrograms& operator=(const AlertPrograms&) = delete;

    void Raise(LinkEvent event, const LiveSnapshot& now);
    // Runs what is waiting and ends the thread; a command still running
    // after a few seconds is left to finish by itself.
    void Finish();

private:
    struct Job {
        std::vector<std::string> argv;
        std::vector<std::string> environment;
    };
    void Loop();
    void RunOne(const Job& job);

    std::vector<std::string> onDown_, onUp_;
    Console& console_;
    int timeLimitMs_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool finishing_ = false;
    std::chrono::steady_clock::time_point finishingSince_;
    std::thread thread_;
};

}  // namespace pbxhost
