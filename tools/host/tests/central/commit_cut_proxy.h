// A TCP proxy of the test's own between a station and PostgreSQL that, while
// it has cuts left, at every other commit drops the connection at the worst moment: the server has
// committed (its CommandComplete "COMMIT" is on the way) and the station
// never hears it.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace pbxhost::testing {

class CommitCutProxy {
public:
    CommitCutProxy(int serverPort, int cuts);
    ~CommitCutProxy();
    int port() const { return port_; }
    int cutsMade() const { return made_; }
    int commitsSeen() const { return seen_; }

private:
    void Accept();
    void Pump(int client);

    int serverPort_;
    std::atomic<int> left_, made_{0}, seen_{0};
    int listener_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace pbxhost::testing
