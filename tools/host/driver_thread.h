// Run on a thread of its own, as the driver's contract asks of a host.
#pragma once

#include <atomic>
#include <thread>

#include "pbxlink/pbxlink.h"

namespace pbxhost {

class DriverThread {
public:
    DriverThread(PbxRun run, DriverHost& host);
    ~DriverThread();  // joins
    bool finished() const { return finished_.load(); }
    void Join();

private:
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace pbxhost
