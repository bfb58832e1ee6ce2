// The real driver, loaded by path, against the simulator in real time.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "exchange_model.h"
#include "link/byte_link.h"
#include "session/driver_library.h"
#include "session/host_session.h"
#include "store/store.h"
#include "support/host_test_support.h"

namespace pbxhost::testing {

// A busy exchange: calls waiting and coming, wake-up orders answered at
// once, and, when asked, every line fault but silence now and then.
pbxsim::SimSettings BusyExchange(bool faults, uint64_t seed);

// The commands file every run feeds in, and what it asks for.
inline constexpr char kOrders[] = "wake 1205 07:45\nclass 102 31\ncancel 101 06:30\n";

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override;
    // Queues kOrders from a file, as the program does.
    void FeedOrders();
    // Runs the driver on the link until seconds pass or stop is set.
    void RunFor(ByteLink& link, int seconds);

    // Every call record the ledger shows acknowledged is in the database
    // exactly once, with its values; every stored one was sent.
    void ExpectCallsStoredOnce(const pbxsim::Ledger& ledger);
    // Each order reached the exchange and was taken; each is done.
    void ExpectOrdersDone(const pbxsim::Ledger& ledger);
    // Every wake-up report the ledger shows acknowledged is in the
    // database; true when there was one for the order of kOrders.
    bool ExpectWakeUpReportsStored(const pbxsim::Ledger& ledger);

    ScratchDir dir_;
    CapturedConsole console_;
    DriverLibrary library_;
    std::string db_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<HostSession> session_;
    std::atomic<bool> stop_{false};
};

}  // namespace pbxhost::testing
