#include "protocol/frame_reader.h"

#include <gtest/gtest.h>

#include "protocol/control_bytes.h"

namespace pbxproto {
namespace {

TEST(FrameReader, ReadsTheTextToEtxThenTheCheckAndKeepsOnlyItsCapacity) {
    struct Case {
        const char* name;
        std::string bytes;  // after STX
        size_t capacity;
        std::string text;
        bool ended, checkCame, checkRight;
    };
    const std::string body = "40101";
    const uint8_t right = BlockCheck(body + "\x03");
    const Case cases[] = {
        {"whole", body + "\x03" + std::string(1, static_cast<char>(right)), 64, body, true, true, true},
        {"wrong check", body + "\x03" + std::string(1, static_cast<char>(right ^ 1)), 64, body, true, true, false},
        {"cut before ETX", body, 64, body, false, false, false},
        {"no check yet", body + "\x03", 64, body, true, false, false},
        // Beyond the capacity bytes still count in the check.
        {"longer than kept", body + "\x03" + std::string(1, static_cast<char>(right)), 2, "40", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReader frame(c.capacity);
        frame.Start();
        for (unsigned char b : c.bytes) frame.Take(b);
        EXPECT_EQ(frame.text(), c.text);
        EXPECT_EQ(frame.ended(), c.ended);
        EXPECT_EQ(frame.checkCame(), c.checkCame);
        EXPECT_EQ(frame.checkRight(), c.checkRight);
    }
    // After the check it takes nothing more.
    FrameReader frame(8);
    frame.Start();
    for (unsigned char b : std::string("4\x03") + static_cast<char>(BlockCheck("4\x03")) + "xyz") frame.Take(b);
    EXPECT_EQ(frame.text(), "4");
    EXPECT_TRUE(frame.checkRight());
}

TEST(CommandReceiver, TellsAFrameANextTurnAStrayByteAndASilence) {
    using Has = CommandReceiver::Has;
    CommandReceiver command;
    command.Expect(0);
    EXPECT_EQ(command.Take('x', 10), Has::kStray);
    EXPECT_EQ(command.Take(kStx, 20), Has::kTaken);
    // A poll byte 10 ms after the last is text; one 400 ms later is the next turn.
    EXPECT_EQ(command.Take(kPoll, 30), Has::kTaken);
    EXPECT_EQ(command.Take(kPoll, 30 + kNextTurnMs), Has::kNextTurn);
    EXPECT_EQ(command.frame().text(), "T");

    command.Expect(1000);
    EXPECT_EQ(command.Take(kEnq, 1010), Has::kNextTurn);  // no frame after the ACK to ENQ
    EXPECT_FALSE(command.frame().started());

    command.Expect(5000);
    const std::string text = "63101";
    command.Take(kStx, 5010);
    for (unsigned char b : text + "\x03") EXPECT_EQ(command.Take(b, 5020), Has::kTaken);
    EXPECT_FALSE(command.Expired(5020 + kCommandGapMs));
    EXPECT_TRUE(command.Expired(5021 + kCommandGapMs));
    EXPECT_EQ(command.Take(BlockCheck(text + "\x03"), 5030), Has::kFrame);
    EXPECT_TRUE(command.frame().checkRight());
    EXPECT_EQ(command.frame().text(), text);
    command.End();
    EXPECT_FALSE(command.Expired(100000));
}

}  // namespace
}  // namespace pbxproto
