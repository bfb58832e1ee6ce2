// Command texts on the link through Run: the worked examples, numbering,
// refusals and texts at and past what a frame carries.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "command_host.h"
#include "common/host_log.h"
#include "common/run_state.h"
#include "common/texts.h"

namespace {

using commandtest::Command;
using commandtest::CommandHost;
using commandtest::Make;
using Events = std::vector<std::string>;

// The gap between the extension field and the time in a wake-up text.
const std::string kBlanks64(64, ' ');

// Acknowledges every command and stops once the host has nothing more to place.
void RunAllAcknowledged(CommandHost& h) {
    // The answers are queued before Run starts, one ACK for the ENQ and one for the frame of each
    // command. A command that is going to be refused reads none, so tests with refusals queue
    // their own.
    for (size_t i = 0; i < h.commands.size(); ++i) h.Acknowledge();
    // The stop comes only after the call that finds the queue empty. With nine commands that is
    // the tenth call, so the last command is completed first.
    h.fake.shouldStop = [&h] { return h.fake.getNextCommandCalls > static_cast<int>(h.commands.size()) ? 1 : 0; };
    EXPECT_EQ(h.fake.Run(), 0);
}

// Each transmission opens with ENQ (0x05), and the frame follows once the exchange has answered.
std::vector<uint8_t> EnqAndFrame(const std::string& text) {
    std::vector<uint8_t> bytes{0x05};
    const std::vector<uint8_t> frame = pbxtest::Frame(text);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    return bytes;
}

TEST(CommandFrames, WorkedExamplesGoOutByteForByte) {
    CommandHost h;
    // Six filler commands use up numbers 001 to 006, so that the worked examples go out as 007,
    // 008 and 009.
    for (int i = 0; i < 6; ++i) h.commands.push_back(Make("63", std::to_string(201 + i), "10"));
    h.commands.push_back(Make("63", "101", "31"));
    h.commands.push_back(Make("64", "101"));
    h.commands.push_back(Make("65", "101"));
    RunAllAcknowledged(h);

    const std::string classText = "31 007 240314 0905 101  ";
    const std::string setText = "65 008 240314 0905 101 " + kBlanks64 + "0630 ";
    const std::string cancelText = "66 009 240314 0905 101 " + kBlanks64 + "0630 ";
    std::vector<uint8_t> tail;
    for (const std::string& text : {classText, setText, cancelText}) {
        const std::vector<uint8_t> bytes = EnqAndFrame(text);
        tail.insert(tail.end(), bytes.begin(), bytes.end());
    }
    const std::vector<uint8_t>& written = h.fake.written;
    ASSERT_GE(written.size(), tail.size());
    // Only the end of the byte stream is compared, which skips the six fillers. Hex text makes a
    // mismatch readable.
    EXPECT_EQ(pbxtest::Hex(std::vector<uint8_t>(written.end() - static_cast<long>(tail.size()), written.end())),
              pbxtest::Hex(tail));
    EXPECT_EQ(h.SentTexts().front(), "10 001 240314 0905 201  ");

    const std::vector<std::string> logs = h.fake.LogTexts();
    ASSERT_EQ(logs.size(), 9u);
    EXPECT_EQ(logs[6], "Poslano je: Postavljanje klase 31 za telefon za 101");
    // The literal is split after \xF0 because the next letter, e, is a hex digit and would be
    // taken into the escape.
    EXPECT_EQ(logs[7], "Poslano je: Bu\xF0" "enje za 101 u 06:30");
    EXPECT_EQ(logs[8], "Poslano je: Poni\x9A" "tavanje bu\xF0" "enja za 101 ");
    for (const pbxtest::LoggedLine& line : h.fake.logs) EXPECT_LT(h.SecondsFromStart(line.time), 60);
    EXPECT_EQ(h.fake.EventsWith({"done"}).size(), 9u);
}

TEST(CommandFrames, RefusedCommandsSendNothingAndTakeNoNumber) {
    // MakeDateTime gives this time status 0. Setting the status by hand leaves the day value good,
    // so the status alone causes the refusal.
    PbxDateTime badStatus = pbx::MakeDateTime(2024, 3, 14, 6, 30, 0);
    badStatus.status = 1;
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const std::string longExtension(1002, '1');  // class text of 1022
    const std::string longClass(1000, '3');      // class text of 1022
    const std::string longWakeUpExtension(934, '2');  // wake-up text of 1022
    struct Case {
        Command command;
        std::string line;
    };
    // The log lines quote the host's texts untrimmed, which is why " 64" and " 7 " keep their
    // blanks here although the wire field would drop the leading ones.
    std::vector<Case> cases = {
        {Make("99", "101"), "Nije poslano: Nepoznata komanda 99 za 101"},
        {Make(" 64", "101"), "Nije poslano: Nepoznata komanda  64 za 101"},
        {Make("", " 7 "), "Nije poslano: Nepoznata komanda  za  7 "},
        {Make("x", ""), "Nije poslano: Nepoznata komanda x za "},
        {Make("63", longExtension, "31"), "Nije poslano: Preduga\xE8" "ka komanda 63 za " + longExtension},
        {Make("63", "101", longClass), "Nije poslano: Preduga\xE8" "ka komanda 63 za 101"},
        {Make("64", longWakeUpExtension), "Nije poslano: Preduga\xE8" "ka komanda 64 za " + longWakeUpExtension},
        {Make("65", longWakeUpExtension), "Nije poslano: Preduga\xE8" "ka komanda 65 za " + longWakeUpExtension},
        {Make("64", "101"), "Nije poslano: Neispravno vrijeme bu\xF0" "enja za 101"},
        {Make("65", " 7 "), "Nije poslano: Neispravno vrijeme bu\xF0" "enja za  7 "},
        {Make("64", "102"), "Nije poslano: Neispravno vrijeme bu\xF0" "enja za 102"},
        {Make("65", "103"), "Nije poslano: Neispravno vrijeme bu\xF0" "enja za 103"},
    };
    // These changes address rows by position, so a row added above them shifts which case is
    // altered. Row 3 gets null handles for all its texts, and its expected line must then show
    // them as empty.
    cases[3].command.nullCode = true;
    cases[3].command.nullTexts = true;
    cases[3].line = "Nije poslano: Nepoznata komanda  za ";
    cases[8].command.wakeUpTime = badStatus;
    cases[9].command.wakeUpTime = pbx::DateTime{notANumber, 0};
    cases[10].command.wakeUpTime = pbx::DateTime{1.0e12, 0};
    cases[11].command.wakeUpTime = pbx::MakeDateTime(2024, 2, 30, 6, 30, 0);

    CommandHost h;
    // A good command on each side of the refused ones shows the numbering: they go out as 001 and
    // 002, so the twelve refusals between them took no number. Two acknowledgements are enough
    // because refusals do not touch the link.
    h.commands.push_back(Make("64", "101"));
    for (const Case& c : cases) h.commands.push_back(c.command);
    h.commands.push_back(Make("65", "101"));
    h.Acknowledge();
    h.Acknowledge();
    h.fake.shouldStop = [&h] { return h.fake.getNextCommandCalls > static_cast<int>(h.commands.size()) ? 1 : 0; };
    EXPECT_EQ(h.fake.Run(), 0);

    Events expected{"next", "log Poslano je: Bu\xF0" "enje za 101 u 06:30", "done"};
    // A refused command still runs its full course with the host: it is fetched, logged, reported
    // as error 0003 and then marked done, so that the host can go on to the next one.
    for (const Case& c : cases)
        for (const std::string& event : {std::string("next"), "log " + c.line, std::string("error 0003"),
                                         std::string("done")})
            expected.push_back(event);
    // The final "next" is the call that finds the queue empty and lets the run stop.
    for (const std::string& event : {std::string("next"), std::string("log Poslano je: Poni\x9A" "tavanje bu\xF0" "enja za 101 "),
                                     std::string("done"), std::string("next")})
        expected.push_back(event);
    EXPECT_EQ(h.CommandEvents(), expected);
    EXPECT_EQ(h.SentTexts(), (Events{"65 001 240314 0905 101 " + kBlanks64 + "0630 ",
                                     "66 002 240314 0905 101 " + kBlanks64 + "0630 "}));
}

TEST(CommandFrames, TextOfExactlyAFrameIsSent) {
    CommandHost h;
    h.commands.push_back(Make("63", std::string(1001, '1'), "31"));
    // The tab is dropped before the length counts, so 933 digits remain and 933 + 88 = 1021 just
    // fits.
    h.commands.push_back(Make("64", "\t" + std::string(933, '2')));
    RunAllAcknowledged(h);
    const Events texts = h.SentTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "31 001 240314 0905 " + std::string(1001, '1') + " ");
    EXPECT_EQ(texts[1].size(), 1021u);
    EXPECT_EQ(texts[1].substr(0, 19), "65 002 240314 0905 ");
    // Each command writes one ENQ and a frame of 1024 bytes: STX, 1021 characters of text, ETX and
    // the check byte. Two commands make 2050.
    EXPECT_EQ(h.fake.written.size(), 2 * (1u + 1024u));
    EXPECT_EQ(h.fake.EventsWith({"done"}).size(), 2u);
}

TEST(CommandFrames, HugeHostTextsAreRefusedAndTheirLinesCutSafely) {
    const std::string huge(1 << 20, '9');
    CommandHost h;
    // One refusal of each sort that depends on length: both texts too long, an unknown code that
    // is itself huge, and a wake-up text too long. No answers are queued, as nothing may reach the
    // link.
    h.commands.push_back(Make("63", huge, huge));
    h.commands.push_back(Make(huge, huge));
    h.commands.push_back(Make("64", huge));
    h.fake.shouldStop = [&h] { return h.fake.getNextCommandCalls > static_cast<int>(h.commands.size()) ? 1 : 0; };
    EXPECT_EQ(h.fake.Run(), 0);
    EXPECT_TRUE(h.fake.written.empty());
    EXPECT_EQ(h.fake.EventsWith({"error"}), (Events{"error 0003", "error 0003", "error 0003"}));
    const std::vector<std::string> logs = h.fake.LogTexts();
    ASSERT_EQ(logs.size(), 3u);
    const std::string tooLong = "Nije poslano: Preduga\xE8" "ka komanda ";
    // The eight extra characters are "63 za 99", the code and the start of the extension, which
    // shows that the reason survives the cut and only the long text loses its end.
    EXPECT_EQ(logs[0].substr(0, tooLong.size() + 8), tooLong + "63 za 99");
    EXPECT_EQ(logs[1].substr(0, 40), "Nije poslano: Nepoznata komanda " + std::string(8, '9'));
    EXPECT_EQ(logs[2].substr(0, tooLong.size() + 8), tooLong + "64 za 99");
    // A cut line fills its buffer exactly and leaves one place for the terminator.
    for (const std::string& line : logs) EXPECT_EQ(line.size(), static_cast<size_t>(pbx::kLogLineSize - 1));
}

TEST(CommandFrames, NullTextHandlesReadAsEmpty) {
    CommandHost h;
    for (const char* code : {"63", "64", "65"}) {
        Command command = Make(code, "ignored", "ignored");
        command.nullTexts = true;
        h.commands.push_back(command);
    }
    RunAllAcknowledged(h);
    // Empty texts still fill their fields. The class text opens with two blanks for the class code
    // and a separator, and after 0905 come a separator, four blanks for the extension and the
    // final blank.
    EXPECT_EQ(h.SentTexts(), (Events{"   001 240314 0905      ", "65 002 240314 0905     " + kBlanks64 + "0630 ",
                                     "66 003 240314 0905     " + kBlanks64 + "0630 "}));
    EXPECT_EQ(h.fake.LogTexts(), (Events{"Poslano je: Postavljanje klase  za telefon za ",
                                         "Poslano je: Bu\xF0" "enje za  u 06:30",
                                         "Poslano je: Poni\x9A" "tavanje bu\xF0" "enja za  "}));
}

// Error "0003" is given first; a host that then asks to stop gets no CommandDone.
TEST(CommandFrames, RefusalWhileTheHostAsksToStopEndsWithoutDone) {
    PbxDateTime badStatus = pbx::MakeDateTime(2024, 3, 14, 6, 30, 0);
    badStatus.status = 3;
    // One command for each reason to refuse: unknown code, bad wake-up time and a text that is too
    // long. Each runs on a fresh host, so that the numbering starts at 1 every time.
    std::vector<Command> commands = {Make("66", "101"), Make("64", "101"), Make("63", std::string(1100, '1'), "31")};
    commands[1].wakeUpTime = badStatus;
    for (const Command& command : commands) {
        CommandHost h;
        h.commands.push_back(command);
        // True only while the error is the latest event, so the earlier checks answer 0 and the
        // first check after the error answers 1.
        h.fake.shouldStop = [&h] { return h.fake.events.back() == "error 0003" ? 1 : 0; };
        EXPECT_EQ(h.fake.RunKeepingState(), 0);
        const Events events = h.fake.EventsWith({"next", "error", "done", "stop?", "write"});
        // Writes are in the filter too, so their absence here shows that nothing was sent. The
        // line is still logged once, and the number stays at 1.
        EXPECT_EQ(events, (Events{"stop? 0", "next", "stop? 0", "error 0003", "stop? 1"})) << command.code;
        EXPECT_EQ(h.fake.logs.size(), 1u);
        EXPECT_EQ(h.fake.state.sequenceNumber, 1);
    }
}

}  // namespace
