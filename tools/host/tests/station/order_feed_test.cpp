/*
 * Queues order lines in a store by two routes, a file read in one call and a pipe read by a
 * LineFeeder, then queries the commands table to see what arrived. Refused lines are looked for in
 * the captured console's error text, named by source and line number.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "station/order_feed.h"
#include "support/host_test_support.h"

namespace pbxhost {
namespace {

using testing::Rows;

TEST(CommandFeed, AFileIsQueuedLineByLineAndBadLinesAreNamed) {
    testing::ScratchDir dir;
    testing::CapturedConsole console;
    std::string error;
    auto store = Store::Open(dir.Path("host.db"), error);
    ASSERT_TRUE(store) << error;
    testing::WriteFile(dir.Path("orders.txt"),
                       "# morning calls\r\nwake 101 06:30\r\n\r\nwake 1O2 06:45\r\nclass 103 31\r\ncancel 101 06:30");
    FeedCounts counts;
    ASSERT_TRUE(FeedFile(dir.Path("orders.txt"), *store, console.console(), counts));
    EXPECT_EQ(counts.queued, 3);
    EXPECT_EQ(counts.bad, 1);
    EXPECT_EQ(Rows(dir.Path("host.db"), "SELECT kind, extension, class_code, wake_up_time, state FROM commands"),
              (std::vector<std::string>{"wake|101|NULL|06:30|queued", "class|103|31|NULL|queued",
                                        "cancel|101|NULL|06:30|queued"}));
    EXPECT_NE(console.Err().find("commands: " + dir.Path("orders.txt") +
                                 ":4: the extension must be 1 to 4 digits, not '1O2'; line ignored"),
              std::string::npos);
    EXPECT_FALSE(FeedFile(dir.Path("missing.txt"), *store, console.console(), counts));
}

TEST(CommandFeed, LinesFromAStreamAreQueuedAsTheyCome) {
    testing::ScratchDir dir;
    testing::CapturedConsole console;
    std::string error;
    auto store = Store::Open(dir.Path("host.db"), error);
    ASSERT_TRUE(store) << error;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        LineFeeder feeder(fds[0], "stdin", *store, console.console());
        // Ends in the middle of an order: "wa" must be kept until the next write completes it as
        // "wake 102 07:00".
        const std::string text = "wake 101 06:30\nwa";
        ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        const std::string longLine(600, 'x');
        ASSERT_EQ(write(fds[1], "ke 102 07:00\n", 13), 13);
        ASSERT_EQ(write(fds[1], longLine.data(), longLine.size()), 600);
        ASSERT_EQ(write(fds[1], "\nclass 103 5", 12), 12);  // the last line has no newline
        // Closing the write end gives the reader end of file, the only sign that the unfinished
        // last line is complete.
        close(fds[1]);
        // The test never calls the feeder to read, so it polls for the three rows, for about 2
        // seconds at most.
        for (int i = 0; i < 100 && Rows(dir.Path("host.db"), "SELECT id FROM commands").size() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Closed only after the feeder's scope has ended, since the feeder was given this descriptor.
    close(fds[0]);
    EXPECT_EQ(Rows(dir.Path("host.db"), "SELECT kind, extension FROM commands ORDER BY id"),
              (std::vector<std::string>{"wake|101", "wake|102", "class|103"}));
    EXPECT_NE(console.Err().find("commands: stdin:3: line too long; line ignored"), std::string::npos);
}

}  // namespace
}  // namespace pbxhost
