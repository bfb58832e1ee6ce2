/*
 * Runs the built library against a recording host and checks which callbacks a run makes when it
 * is told to stop at once, and that an incomplete record is refused. Each test loads the library,
 * wires a RecordingHost into a DriverHost, calls Run and compares the recorded names. Run gives 0
 * in all these cases, so it is the list of names that tells a started run from a refused one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "loaded_library.h"
#include "recording_host.h"
#include "support/host_wiring.h"

namespace {

using blackbox::RecordingHost;

TEST(LoadedDriver, HostThatStopsAtOnceGetsExchangeTypeOnceThenRunReturns) {
    blackbox::LoadedLibrary library;
    ASSERT_NE(library.run(), nullptr) << library.error();

    RecordingHost calls;
    DriverHost host{};
    pbxtest::WireHost(host, calls);

    EXPECT_EQ(library.run()(&host), 0);
    // The first entry also states what GetExchangeType was given: a size of 255 and a buffer whose
    // first byte was already 0.
    EXPECT_EQ(calls.names, (std::vector<std::string>{"type 255 cleared", "stop?"}));

    // Each Run starts afresh.
    calls.names.clear();
    EXPECT_EQ(library.run()(&host), 0);
    EXPECT_EQ(calls.names, (std::vector<std::string>{"type 255 cleared", "stop?"}));
}

TEST(LoadedDriver, RecordWithAnyCallbackMissingIsRefusedBeforeAnyCall) {
    blackbox::LoadedLibrary library;
    ASSERT_NE(library.run(), nullptr) << library.error();

    struct Case {
        const char* callback;
        std::function<void(DriverHost&)> clear;
    };
    const Case cases[] = {
        {"GetExchangeType", [](DriverHost& h) { h.GetExchangeType = nullptr; }},
        {"GetNextCommand", [](DriverHost& h) { h.GetNextCommand = nullptr; }},
        {"CommandRetry", [](DriverHost& h) { h.CommandRetry = nullptr; }},
        {"CommandDone", [](DriverHost& h) { h.CommandDone = nullptr; }},
        {"CommandError", [](DriverHost& h) { h.CommandError = nullptr; }},
        {"ReadByte", [](DriverHost& h) { h.ReadByte = nullptr; }},
        {"WriteBytes", [](DriverHost& h) { h.WriteBytes = nullptr; }},
        {"ShouldStop", [](DriverHost& h) { h.ShouldStop = nullptr; }},
        {"ReportCall", [](DriverHost& h) { h.ReportCall = nullptr; }},
        {"ReportWakeUp", [](DriverHost& h) { h.ReportWakeUp = nullptr; }},
        {"LogMessage", [](DriverHost& h) { h.LogMessage = nullptr; }},
        {"SetLinkState", [](DriverHost& h) { h.SetLinkState = nullptr; }},
    };
    for (const Case& c : cases) {
        // A new recorder and a newly wired record for each case, so that exactly one callback is
        // missing and no earlier call is counted.
        RecordingHost calls;
        DriverHost host{};
        pbxtest::WireHost(host, calls);
        c.clear(host);
        EXPECT_EQ(library.run()(&host), 0) << c.callback;
        // The text after << is evaluated only when the check fails, so front() is not reached on
        // an empty list.
        EXPECT_TRUE(calls.names.empty()) << c.callback << ": " << calls.names.front();
    }

    // The reserved words are not callbacks: left null, the record is whole.
    RecordingHost calls;
    DriverHost host{};
    pbxtest::WireHost(host, calls);
    EXPECT_EQ(library.run()(&host), 0);
    // The same two calls as in the test above: the exchange type and the question whether to stop.
    EXPECT_EQ(calls.names.size(), 2u);
    EXPECT_EQ(library.run()(nullptr), 0);
}

}  // namespace
