// Commands from a file or from standard input into the database queue.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "common/console.h"
#include "store/store.h"

namespace pbxhost {

struct FeedCounts {
    int queued = 0;
    int bad = 0;
};

// Checks one line and queues it; where names the line in messages ("file:3").
void FeedLine(const std::string& line, const std::string& where, Store& store, Console& console, FeedCounts& counts);

// The whole file, before the run starts. False when it cannot be read.
bool FeedFile(const std::string& path, Store& store, Console& console, FeedCounts& counts);

// Lines from a descriptor (standard input) for as long as the run lasts.
class LineFeeder {
public:
    LineFeeder(int fd, std::string name, Store& store, Console& console);
    ~LineFeeder();  // stops and joins
    void Stop();

private:
    void Loop();

    int fd_;
    int wake_[2] = {-1, -1};  // written by Stop, so that the wait needs no time-out
    std::string name_;
    Store& store_;
    Console& console_;
    std::atomic<bool> stop_{false};
    FeedCounts counts_;
    std::thread thread_;
};

}  // namespace pbxhost
