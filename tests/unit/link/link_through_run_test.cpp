/*
 * Runs the link through whole driver runs instead of single calls, to see how the trace behaves
 * from the start of a run and across runs. Scripted bytes answer the polls, and a read that asks
 * to stop ends each run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_fixture.h"

namespace {

const std::string kTraceFailed = "Neuspjelo pisanje u datoteku prometa: /opt/hotel/bin/PKT_20240315.TXT";

class LinkThroughRun : public linktest::LinkTest {};

TEST_F(LinkThroughRun, RunPollsAndStartsTheTraceAtTxAndItsStartTime) {
    platform.files[linktest::kTracePath] = "\r\n09:00:00 TX: old";
    fake.reads = {0x06, pbxtest::kReadStop};

    EXPECT_EQ(fake.Run(), 0);

    EXPECT_EQ(fake.EventsWith({"write", "read"}),
              (std::vector<std::string>{"write 54", "read 06", "write 54", "read stop"}));
    // The poll byte comes within a second of the start: it goes on the last line.
    EXPECT_EQ(Trace(), "\r\n09:00:00 TX: oldT\r\n14:03:07 RX: <06>");
}

TEST_F(LinkThroughRun, UnwritableTraceIsToldOncePerRunAndTheLinkGoesOn) {
    platform.appendFails = true;
    for (int run = 1; run <= 2; ++run) {
        // Two answers and a stop make three polls per run, six over both runs.
        fake.reads = {0x06, 0x06, pbxtest::kReadStop};
        EXPECT_EQ(fake.Run(), 0);
        std::vector<std::string> told;
        for (const std::string& text : fake.LogTexts())
            if (text == kTraceFailed) told.push_back(text);
        // The log is not emptied between the runs, so the count equals the run number: each run
        // reports the failure once more, however many appends fail in it.
        EXPECT_EQ(told.size(), static_cast<size_t>(run));
    }
    EXPECT_EQ(fake.EventsWith({"write"}), std::vector<std::string>(6, "write 54"));
}

}  // namespace
