// A recorded trace played back byte by byte, and where the driver differs.
#include "replay_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "protocol/control_bytes.h"
#include "model_test_support.h"

using namespace pbxsim;
using namespace simtest;

namespace {

// Plays a recorded trace back through ReplayModel and checks its answers and the differences it
// notes. Load writes the trace to a temporary file, reads it with LoadRecording and hands the
// recording to the model. One test does as the recorded driver did and must find no difference;
// the other departs from it on purpose. Recorded polls and recorded commands are used up
// separately, each in its own order.
std::string TraceLine(const std::string& time, bool rx, const std::string& bytes) {
    return "\r\n" + time + (rx ? " RX: " : " TX: ") + pbxproto::ReadableBytes(bytes);
}

class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a literal, because mkstemp writes the chosen name into it.
        char name[] = "/tmp/pbxlink-replay-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    // Records: ENQ refused; a "43" with a wrong block check refused, then
    // taken with its second ACK; a poll answered with ACK; a class command taken.
    ReplayModel Load() {
        std::string good = Framed(kBody);
        std::string bad = good;
        // Only the block check is damaged. For kBody it is 04 in hex: 34 and 33 give 07, the 22
        // zeros cancel out, and ETX makes it 04. The flipped bit turns that into 24.
        bad.back() ^= 0x20;
        const std::string text =
            TraceLine("09:00:00", false, kEnq) + TraceLine("09:00:00", true, kNak) +
            TraceLine("09:00:01", false, "T") + TraceLine("09:00:01", true, "t") + TraceLine("09:00:01", false, kNak) +
            TraceLine("09:00:01", true, bad) + TraceLine("09:00:02", false, kNak) +
            TraceLine("09:00:03", false, "T") + TraceLine("09:00:03", true, "t") + TraceLine("09:00:03", false, kNak) +
            TraceLine("09:00:03", true, good) + TraceLine("09:00:03", false, kAck + kAck) +
            TraceLine("09:00:04", false, "T") + TraceLine("09:00:04", true, kAck) +
            TraceLine("09:00:05", false, kEnq) + TraceLine("09:00:05", true, kAck) +
            TraceLine("09:00:05", false, Framed(kClass)) + TraceLine("09:00:06", true, kAck);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before LoadRecording opens it.
        std::ofstream(path_, std::ios::binary) << text;
        Recording recording;
        std::string error;
        std::vector<std::string> problems;
        EXPECT_TRUE(LoadRecording({path_}, recording, error, problems)) << error;
        EXPECT_TRUE(problems.empty());
        return ReplayModel(std::move(recording));
    }

    const std::string kBody = "43" + std::string(22, '0');
    const std::string kClass = "31 001 240314 0905 101  ";
    std::string path_;
};

TEST_F(ReplayTest, TheDriverDoingAsRecordedGetsTheRecordedAnswers) {
    ReplayModel replay = Load();
    // The polls are those at 09:00:01, 09:00:03 and 09:00:04. The two commands are the ENQ that
    // was refused and the one that was taken.
    EXPECT_EQ(replay.PollsLeft(), 3u);
    EXPECT_EQ(replay.CommandsLeft(), 2u);
    // The driver's commands come first here: ENQs take the recorded command answers.
    EXPECT_EQ(AnswerTo(replay, kEnq), kNak);
    EXPECT_EQ(AnswerTo(replay, kEnq), kAck);
    EXPECT_EQ(AnswerTo(replay, Framed(kClass)), kAck);
    EXPECT_EQ(AnswerTo(replay, "T"), "t");
    std::string bad = Framed(kBody);
    bad.back() ^= 0x20;
    EXPECT_EQ(AnswerTo(replay, kNak), bad) << "the damaged frame as recorded";
    // The recording has no frame after this NAK, so none is sent; the good frame belongs to the
    // next poll.
    EXPECT_EQ(AnswerTo(replay, kNak), "");
    EXPECT_EQ(AnswerTo(replay, "T"), "t");
    EXPECT_EQ(AnswerTo(replay, kNak), Framed(kBody));
    EXPECT_EQ(AnswerTo(replay, kAck + kAck), "");
    EXPECT_EQ(AnswerTo(replay, "T"), kAck);
    EXPECT_EQ(AnswerTo(replay, "T"), "T") << "beyond the recording: nothing to report";
    EXPECT_TRUE(replay.differences().empty()) << replay.Summary();
    const std::string summary = replay.Summary();
    EXPECT_NE(summary.find("played: polls 3 of 3, commands 2 of 2"), std::string::npos) << summary;
    EXPECT_NE(summary.find("beyond the recording: polls answered T 1, commands taken 0"), std::string::npos);
}

TEST_F(ReplayTest, WhereTheDriverDiffersTheLedgerSays) {
    ReplayModel replay = Load();
    AnswerTo(replay, "T");
    AnswerTo(replay, kNak);
    AnswerTo(replay, kAck);  // recorded: NAK to the damaged frame
    // The difference does not stop the replay: this poll gets the next recorded answer.
    AnswerTo(replay, "T");
    AnswerTo(replay, kNak);
    AnswerTo(replay, kAck);  // no second ACK: the next byte is a poll
    AnswerTo(replay, "T");
    AnswerTo(replay, kEnq);
    AnswerTo(replay, kEnq);
    AnswerTo(replay, Framed("31 009 240314 0905 102  "));
    // One for the ACK to the damaged frame and one for the command, although its number and its
    // extension both differ. The missing second ACK adds none.
    ASSERT_EQ(replay.differences().size(), 2u) << replay.Summary();
    EXPECT_NE(replay.differences()[0].find(":4 09:00:01: report 43: the driver answered ACK, recorded NAK"),
              std::string::npos)
        << replay.differences()[0];
    EXPECT_NE(replay.differences()[1].find("command #9 class 31 for 102, recorded #1 class 31 for 101"),
              std::string::npos)
        << replay.differences()[1];
}

}  // namespace
