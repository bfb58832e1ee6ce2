/*
 * Drives HostSession through the callback record the driver would use, with a scripted byte link
 * below it and a real SQLite file behind it. The tests play the driver: they call the callbacks in
 * the order a run makes them, then compare the return codes, the bytes on the link, the console
 * text and the rows read back through a connection of their own. Command tests follow a queued
 * order from placing through repeats to done or failed. Report tests check that a record is stored
 * before it is accepted. The held ACK tests follow the one byte that must wait for that commit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "common/host_time.h"
#include "session/host_session.h"
#include "support/host_test_support.h"

namespace pbxhost {
namespace {

using testing::Count;
using testing::Rows;

// Never waits: an empty queue answers false at once, as a time-out would, so no test depends on
// real time. What the host is to read goes into in, and what it wrote collects in out until a test
// clears it.
class ScriptedLink final : public ByteLink {
public:
    bool ReadByte(uint8_t& byte, int timeoutMs) override {
        // Noted before the empty check, so that a read which finds nothing still shows which
        // time-out the session asked for.
        lastTimeout = timeoutMs;
        if (in.empty()) return false;
        byte = in.front();
        in.pop_front();
        return true;
    }
    bool Write(const uint8_t* bytes, size_t count) override {
        // A link that is down takes nothing: out stays as it was, so a failed write cannot be
        // mistaken for a sent one.
        if (!up) return false;
        out.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }
    std::string Describe() const override { return "scripted"; }

    std::deque<uint8_t> in;
    std::string out;
    bool up = true;
    int lastTimeout = -1;
};

// Members are destroyed in reverse order of declaration, so the session goes before the store,
// link, console and stop flag it was built on, and the scratch directory goes last. Keep session_
// at the end when adding members.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    // Serves as set-up and, called again within a test, as a restart of the host: the path is the
    // same, so the new store finds what the old one left. The session is dropped before the store
    // because it was built on it.
    void Open() {
        session_.reset();
        store_.reset();
        store_ = Store::Open(dir_.Path("host.db"), error_);
        ASSERT_TRUE(store_) << error_;
        SessionSettings settings;
        settings.exchangeType = "CIL2";
        settings.retryInterval = 12;
        settings.readTimeoutMs = 250;
        session_ = std::make_unique<HostSession>(*store_, link_, console_.console(), stop_, settings);
    }
    // The record as Run keeps it: texts at an empty text, the rest zero.
    static CommandRecord FreshRecord() {
        CommandRecord record;
        std::memset(&record, 0, sizeof record);
        // Static because the record keeps bare pointers to it after this function has returned.
        static const char kEmpty[] = "";
        record.commandCode = record.extension = record.hostText16 = kEmpty;
        record.classCode = record.hostText32 = record.hostText84 = kEmpty;
        return record;
    }
    // Orders go into the store directly, in the text form an operator would give. A new database
    // numbers them from 1 in the order queued, which the ORDER BY id queries and the text "command
    // 1" rely on.
    void Queue(const std::string& line) {
        HostOrder command;
        std::string message;
        ASSERT_EQ(ParseOrderLine(line, command, message), ParseResult::kOrder);
        int64_t id;
        ASSERT_TRUE(store_->QueueCommand(command, id, error_));
    }
    std::string Db() const { return dir_.Path("host.db"); }
    DriverHost& host() { return session_->host(); }
    // Works through a second connection to the same file. The tests use it to plant a trigger that
    // makes the session's next insert fail; the text given to RAISE becomes SQLite's error message
    // and so turns up in what the host prints.
    void Exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    testing::ScratchDir dir_;
    testing::CapturedConsole console_;
    ScriptedLink link_;
    std::atomic<bool> stop_{false};
    std::string error_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<HostSession> session_;
};

TEST_F(SessionTest, TheRecordCarriesEveryCallbackAndBothSettings) {
    DriverHost& h = host();
    EXPECT_EQ(h.context, session_.get());
    for (const void* fn : {(const void*)h.GetExchangeType, (const void*)h.GetNextCommand, (const void*)h.CommandRetry,
                           (const void*)h.CommandDone, (const void*)h.CommandError, (const void*)h.ReadByte,
                           (const void*)h.WriteBytes, (const void*)h.ShouldStop, (const void*)h.ReportCall,
                           (const void*)h.ReportWakeUp, (const void*)h.LogMessage, (const void*)h.SetLinkState})
        EXPECT_NE(fn, nullptr);
    EXPECT_EQ(h.retryInterval, 12);
    EXPECT_EQ(h.traceEnabled, 0);
    // h is a reference to the record taken before the change, so the new values must appear in
    // that same record: a driver reading it in the middle of a run sees them without asking for it
    // again.
    session_->SetRetryInterval(3);
    session_->SetTraceEnabled(true);
    EXPECT_EQ(h.retryInterval, 3);
    EXPECT_EQ(h.traceEnabled, 1);
}

TEST_F(SessionTest, ExchangeTypeFitsTheBufferAndIsTerminated) {
    char buffer[255];
    // Filled with a non-zero byte, so that the string comparison can succeed only if the callback
    // writes the terminator itself.
    std::memset(buffer, 'x', sizeof buffer);
    host().GetExchangeType(host().context, buffer, 255);
    EXPECT_STREQ(buffer, "CIL2");
    // The size passed counts the terminator: of "CIL2" a buffer of 3 holds "CI" and the closing
    // zero.
    char tiny[3];
    host().GetExchangeType(host().context, tiny, 3);
    EXPECT_STREQ(tiny, "CI");
}

// Both link callbacks answer 0 for success and 1 for failure. After the stop flag is set they must
// answer just as they did before it, since only ShouldStop may tell the driver to end.
TEST_F(SessionTest, LinkCallbacksUseTheLinkAndNeverAskToStop) {
    unsigned char byte = 0;
    EXPECT_EQ(host().ReadByte(host().context, &byte), 1);  // nothing within the time-out
    EXPECT_EQ(link_.lastTimeout, 250);
    link_.in.push_back('T');
    EXPECT_EQ(host().ReadByte(host().context, &byte), 0);
    EXPECT_EQ(byte, 'T');
    const unsigned char enq = 0x05;
    EXPECT_EQ(host().WriteBytes(host().context, &enq, 1), 0);
    EXPECT_EQ(link_.out, "\x05");
    link_.up = false;
    EXPECT_EQ(host().WriteBytes(host().context, &enq, 1), 1);
    stop_ = true;  // a stop goes through ShouldStop, never through the link
    EXPECT_EQ(host().WriteBytes(host().context, &enq, 1), 1);
    EXPECT_EQ(host().ReadByte(host().context, &byte), 1);
    EXPECT_EQ(host().ShouldStop(host().context), 1);
}

TEST_F(SessionTest, GetNextCommandPlacesTheHeadOfTheQueue) {
    CommandRecord record = FreshRecord();
    EXPECT_EQ(host().GetNextCommand(host().context, &record), -1);  // nothing queued
    EXPECT_EQ(record.pending, 0);

    Queue("wake 1205 06:30");
    Queue("class 101 31");
    ASSERT_EQ(host().GetNextCommand(host().context, &record), 0);
    EXPECT_EQ(record.pending, 1);
    EXPECT_EQ(record.attemptCount, 0);
    EXPECT_STREQ(record.commandCode, "64");
    EXPECT_STREQ(record.extension, "1205");
    EXPECT_STREQ(record.classCode, "");
    EXPECT_EQ(record.wakeUpTime.status, 0);
    // IsoText gives "YYYY-MM-DD HH:MM:SS", and position 11 is where the time begins (10 characters
    // of date and a space). The order names no date, so only the time can be compared with a fixed
    // text.
    EXPECT_EQ(IsoText(record.wakeUpTime).value_or("").substr(11), "06:30:00");
    EXPECT_STREQ(record.hostText16, "");  // the driver's empty texts are left alone

    // Acknowledged: done, and the next one is placed.
    host().CommandDone(host().context, &record);
    // Clearing pending is the driver's part, played here by the test. In the repeat test it stays
    // at 1 and the same command is placed again.
    record.pending = 0;
    ASSERT_EQ(host().GetNextCommand(host().context, &record), 0);
    EXPECT_STREQ(record.commandCode, "63");
    EXPECT_STREQ(record.extension, "101");
    EXPECT_STREQ(record.classCode, "31");
    // attempts counts placings, so the second command already shows 1 while it is still in flight.
    EXPECT_EQ(Rows(Db(), "SELECT state, attempts FROM commands ORDER BY id"),
              (std::vector<std::string>{"done|1", "sending|1"}));
}

TEST_F(SessionTest, ARepeatPlacesTheSameCommandWithItsTextsInPlace) {
    Queue("cancel 101 07:15");
    Queue("class 102 5");
    CommandRecord record = FreshRecord();
    ASSERT_EQ(host().GetNextCommand(host().context, &record), 0);
    // The addresses are kept, not the texts: the record holds bare pointers that the driver goes
    // on using between repeats, so a repeat must leave the strings where they are and not merely
    // place equal ones.
    const char* code = record.commandCode;
    const char* extension = record.extension;
    // Not acknowledged; the driver repeats it five times, then gives up.
    for (int repeat = 1; repeat <= 5; ++repeat) {
        record.attemptCount = repeat;
        host().CommandRetry(host().context, &record);
        ASSERT_EQ(host().GetNextCommand(host().context, &record), 0);
        EXPECT_EQ(record.pending, 1);
        EXPECT_EQ(record.attemptCount, repeat);  // counting is the driver's
        EXPECT_EQ(record.commandCode, code);
        EXPECT_EQ(record.extension, extension);
        EXPECT_STREQ(record.commandCode, "65");
        EXPECT_STREQ(record.extension, "101");
    }
    record.attemptCount = 6;
    // After giving up, the driver calls CommandError and then CommandDone for the same command.
    // The failure must stand: the row stays failed with its code, and the command is not counted
    // as done.
    host().CommandError(host().context, "0001", &record);
    host().CommandDone(host().context, &record);
    record.pending = 0;
    ASSERT_EQ(host().GetNextCommand(host().context, &record), 0);
    EXPECT_STREQ(record.commandCode, "63");

    EXPECT_EQ(Rows(Db(), "SELECT kind, state, attempts, error_code FROM commands ORDER BY id"),
              (std::vector<std::string>{"cancel|failed|6|0001", "class|sending|1|NULL"}));
    const SessionCounts counts = session_->counts();
    EXPECT_EQ(counts.commandsFailed, 1);
    EXPECT_EQ(counts.commandsDone, 0);
    // Every placing counts as sent: the cancel order once and five times repeated makes 6, and the
    // class order placed after it makes 7.
    EXPECT_EQ(counts.commandsSent, 7);
    EXPECT_NE(console_.Out().find("command 1 (cancel 101 07:15) failed, error 0001"), std::string::npos);
}

TEST_F(SessionTest, QueuedAndUnfinishedCommandsSurviveARestart) {
    Queue("wake 101 06:30");
    Queue("wake 102 06:45");
    CommandRecord record = FreshRecord();
    ASSERT_EQ(host().GetNextCommand(host().context, &record), 0);  // in flight when the run ends
    // The first order was placed but never reported done, so its row is still in the sending
    // state. The new session must take it up again before the order behind it, which is why it
    // ends with 2 attempts.
    Open();
    CommandRecord next = FreshRecord();
    ASSERT_EQ(host().GetNextCommand(host().context, &next), 0);
    EXPECT_STREQ(next.extension, "101");
    host().CommandDone(host().context, &next);
    next.pending = 0;
    ASSERT_EQ(host().GetNextCommand(host().context, &next), 0);
    EXPECT_STREQ(next.extension, "102");
    EXPECT_EQ(Rows(Db(), "SELECT state, attempts FROM commands ORDER BY id"),
              (std::vector<std::string>{"done|2", "sending|1"}));
}

TEST_F(SessionTest, ACallRecordIsCommittedBeforeItIsAccepted) {
    const PbxDateTime received = MakeDateTime({2024, 3, 15, 14, 5, 7});
    const PbxDateTime start = MakeDateTime({2024, 3, 15, 14, 2, 30});
    // A span is a fraction of a day: 2 of 1440 minutes and 30 of 86400 seconds make 120 + 30 = 150
    // seconds, the whole number expected in the table.
    const PbxSpan duration{2 / 1440.0 + 30 / 86400.0, 0};
    EXPECT_EQ(host().ReportCall(host().context, 105, &received, &start, &duration, "101", 3, 0, 0, "021"), 0);
    // A second connection sees it at once.
    EXPECT_EQ(Rows(Db(), "SELECT received_at, call_start, duration_seconds, calling_extension, dialled_number, pulses"
                         " FROM call_records"),
              std::vector<std::string>{"2024-03-15 14:05:07|2024-03-15 14:02:30|150|101|021|3"});
    // Sent again by the exchange: accepted, stored once.
    EXPECT_EQ(host().ReportCall(host().context, 105, &received, &start, &duration, "101", 3, 0, 0, "021"), 0);
    EXPECT_EQ(Count(Db(), "SELECT count(*) FROM call_records"), 1);
    // An impossible start date is stored as unknown.
    const PbxDateTime invalid{0.0, 1};
    // 0x9A is š in Windows-1250, and the table must hold it in UTF-8. The literal is split because
    // a hex escape takes every hex digit that follows, so the 9 would become part of it.
    EXPECT_EQ(host().ReportCall(host().context, 105, &received, &invalid, &duration, "102", 0, 0, 0, "\x9A" "9"), 0);
    EXPECT_EQ(Rows(Db(), "SELECT call_start, dialled_number FROM call_records WHERE calling_extension = '102'"),
              std::vector<std::string>{"NULL|š9"});
    const SessionCounts counts = session_->counts();
    // Three reports were accepted but only two are new. The one sent again adds neither a call nor
    // its 3 pulses to the totals; it shows in callsSentAgain alone.
    EXPECT_EQ(counts.callsCharged, 2);
    EXPECT_EQ(counts.pulses, 3);
    EXPECT_EQ(counts.callsSentAgain, 1);
    EXPECT_EQ(host().ShouldStop(host().context), 0);
}

TEST_F(SessionTest, AFailedInsertRefusesTheReportAndEndsTheRun) {
    Exec("CREATE TRIGGER full BEFORE INSERT ON call_records BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    const PbxDateTime received = MakeDateTime({2024, 3, 15, 14, 5, 7});
    const PbxDateTime start = MakeDateTime({2024, 3, 15, 14, 2, 30});
    const PbxSpan duration{150 / 86400.0, 0};
    EXPECT_NE(host().ReportCall(host().context, 105, &received, &start, &duration, "101", 3, 0, 0, "021"), 0);
    // The driver asks ShouldStop next: the run ends, so the exchange keeps the rest.
    EXPECT_EQ(host().ShouldStop(host().context), 1);
    EXPECT_TRUE(session_->storeFailed());
    // The record is not lost from sight: every value is in the message.
    EXPECT_NE(console_.Err().find("NOT STORED (disk full): call from 101 to 021, started 2024-03-15 14:02:30, 150 s, "
                                  "3 pulses, received 2024-03-15 14:05:07"),
              std::string::npos);
    EXPECT_EQ(session_->counts().reportsNotStored, 1);
}

// A date whose status is not 0 is stored as NULL, while an empty status text stays an empty text.
// The extension " 12 " keeps its spaces: nothing is trimmed on the way in.
TEST_F(SessionTest, WakeUpReportsAreStored) {
    const PbxDateTime date = MakeDateTime({2024, 12, 31, 0, 0, 0});
    const PbxDateTime received = MakeDateTime({2024, 12, 31, 6, 31, 2});
    const PbxDateTime at = MakeDateTime({2024, 12, 31, 6, 30, 0});
    EXPECT_EQ(host().ReportWakeUp(host().context, "41", &date, &received, "1205", &at, "N"), 0);
    const PbxDateTime invalid{0.0, 1};
    EXPECT_EQ(host().ReportWakeUp(host().context, "42", &invalid, &received, " 12 ", &invalid, ""), 0);
    EXPECT_EQ(Rows(Db(), "SELECT received_at, code, extension, wake_up_date, wake_up_at, status FROM wake_up_reports"
                         " ORDER BY id"),
              (std::vector<std::string>{"2024-12-31 06:31:02|41|1205|2024-12-31|2024-12-31 06:30:00|N",
                                        "2024-12-31 06:31:02|42| 12 |NULL|NULL|"}));
    EXPECT_EQ(session_->counts().wakeUps, 2);

    Exec("CREATE TRIGGER full BEFORE INSERT ON wake_up_reports BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    EXPECT_NE(host().ReportWakeUp(host().context, "40", &date, &received, "1205", &at, "Y"), 0);
    EXPECT_EQ(host().ShouldStop(host().context), 1);
}

// The driver's callbacks around a report frame, one at a time, as a run
// makes them: the poll, the frame read, its ACK, the poll's stop check.
class HeldAckTest : public SessionTest {
protected:
    static constexpr char kAck = 0x06;
    void Write(const std::string& bytes) {
        ASSERT_EQ(host().WriteBytes(host().context, reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<int32_t>(bytes.size())),
                  0);
    }
    // Queues the bytes and then has the session read each one, because it can recognise a report
    // frame only from the bytes that pass through its own ReadByte.
    void Read(const std::string& bytes) {
        for (char c : bytes) link_.in.push_back(static_cast<uint8_t>(c));
        unsigned char byte;
        for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(host().ReadByte(host().context, &byte), 0);
    }
    // Up to the poll's own ShouldStop, which answers stop.
    void FrameAcknowledged(const std::string& code, bool stop = false) {
        // Plays one whole poll. The code at the head of the body decides what becomes of the ACK:
        // the tests find it held after 00, 40 and 41, and sent at once after 43.
        Write("T");
        Read("t");
        Write("\x15");
        std::string body = code + " 0001" + std::string(60, '0');
        // The block check is the XOR of the body and the closing 0x03, without the opening 0x02.
        // For code 00 the body has 65 zeros, a space and a 1: 0x30 ^ 0x20 ^ 0x31 ^ 0x03 = 0x22.
        uint8_t bcc = 0x03;
        for (char c : body) bcc ^= static_cast<uint8_t>(c);
        Read("\x02" + body + "\x03" + std::string(1, static_cast<char>(bcc)));
        // Emptied just before the ACK is written, so that out shows afterwards whether the ACK
        // went out or is held. Write still expects 0 for it: the driver is told the byte was
        // written even while the session keeps it.
        link_.out.clear();
        Write(std::string(1, kAck));
        // Set only after the ACK, so the stop is first seen at the poll's own check. The
        // assignment also clears a stop left by an earlier call in the same test.
        stop_ = stop;
        EXPECT_EQ(host().ShouldStop(host().context), stop ? 1 : 0);
    }
    // Only the dialled number varies, so two calls with the same number are the same record sent
    // again.
    int32_t Call(const char* dialled) {
        const PbxDateTime received = MakeDateTime({2024, 3, 15, 14, 5, 7});
        const PbxDateTime start = MakeDateTime({2024, 3, 15, 14, 2, 30});
        const PbxSpan duration{150 / 86400.0, 0};
        return host().ReportCall(host().context, 105, &received, &start, &duration, "101", 3, 0, 0, dialled);
    }
    void Log() {
        const PbxDateTime at = MakeDateTime({2024, 3, 15, 14, 5, 7});
        host().LogMessage(host().context, &at, "Primljen je zapis");
    }
};

TEST_F(HeldAckTest, TheAckOfACallRecordGoesOutOnceItIsCommitted) {
    FrameAcknowledged("00");
    // Neither a link state nor a log line may release the ACK, since both can come before the
    // report has been stored.
    host().SetLinkState(host().context, 0);  // between the poll and the dispatch
    Log();
    EXPECT_EQ(link_.out, "");
    // The log line is printed at once and stored after the ACK, which waits
    // for the report's commit alone.
    EXPECT_NE(console_.Out().find("Primljen je zapis"), std::string::npos);
    EXPECT_EQ(Count(Db(), "SELECT count(*) FROM log WHERE text = 'Primljen je zapis'"), 0);
    EXPECT_EQ(Call("021"), 0);
    EXPECT_EQ(link_.out, std::string(1, kAck));
    EXPECT_EQ(Count(Db(), "SELECT count(*) FROM call_records"), 1);
    EXPECT_EQ(Count(Db(), "SELECT count(*) FROM log WHERE text = 'Primljen je zapis'"), 1);
    EXPECT_EQ(host().ShouldStop(host().context), 0);
    EXPECT_EQ(link_.out, std::string(1, kAck));  // once

    // Sent again: already there, acknowledged all the same.
    FrameAcknowledged("00");
    EXPECT_EQ(Call("021"), 0);
    EXPECT_EQ(link_.out, std::string(1, kAck));
}

TEST_F(HeldAckTest, AReportThatIsNotStoredIsNeverAcknowledged) {
    Exec("CREATE TRIGGER full BEFORE INSERT ON call_records BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    FrameAcknowledged("00");
    EXPECT_NE(Call("021"), 0);
    EXPECT_EQ(host().ShouldStop(host().context), 1);
    // The end of the run must drop the held ACK as well. Sending it here would make the exchange
    // forget a record that was never stored.
    session_->RunEnded();
    EXPECT_EQ(link_.out, "");
}

TEST_F(HeldAckTest, AStopAtThePollKeepsTheAckForAReportHandedOverOnly) {
    // Released undispatched: the run ends with the ACK unsent, and the
    // exchange sends the report again.
    FrameAcknowledged("40", true);
    session_->RunEnded();
    // A write would push out an ACK still held ahead of its own bytes, so a lone T shows that it
    // was dropped and not just delayed.
    Write("T");
    EXPECT_EQ(link_.out, "T");
    EXPECT_NE(console_.Out().find("host: the run ended before the report just received was handed over"),
              std::string::npos);

    // Dispatched all the same: acknowledged once it is stored.
    FrameAcknowledged("00", true);
    Log();
    EXPECT_EQ(Call("022"), 0);
    EXPECT_EQ(link_.out, std::string(1, kAck));
    session_->RunEnded();
    EXPECT_EQ(link_.out, std::string(1, kAck));
}

TEST_F(HeldAckTest, WithoutAReportCallbackTheAckGoesOutAtTheEndOfTheTurn) {
    // A call type the driver does not charge: a log line, no ReportCall.
    FrameAcknowledged("00");
    Log();
    EXPECT_EQ(link_.out, "");
    EXPECT_EQ(host().ShouldStop(host().context), 0);
    EXPECT_EQ(link_.out, std::string(1, kAck));

    // Or at the next link callback or command pass, whichever comes first.
    for (int next = 0; next < 3; ++next) {
        FrameAcknowledged("41");
        EXPECT_EQ(link_.out, "");
        CommandRecord record = FreshRecord();
        unsigned char byte;
        if (next == 0) host().GetNextCommand(host().context, &record);
        if (next == 1) host().ReadByte(host().context, &byte);
        if (next == 2) Write("T");
        // Only the first byte is compared, because in the last case the T follows the ACK. That
        // order matters: the ACK answers the earlier frame and must reach the exchange before
        // anything new.
        EXPECT_EQ(link_.out.substr(0, 1), std::string(1, kAck)) << next;
    }
}

TEST_F(HeldAckTest, OtherAcksAndBytesGoOutAtOnce) {
    // A confirmation needs no store; nor do the driver's own frames, whose
    // block check may be the ACK's value.
    FrameAcknowledged("43");
    EXPECT_EQ(link_.out, std::string(1, kAck));
    link_.out.clear();
    Write("\x05");
    Read("\x06");
    Write("\x02");
    Write("63 0001");
    Write("\x03");
    Write(std::string(1, kAck));
    // The literal is split after \x02, or the digits 63 would be read as part of the escape.
    EXPECT_EQ(link_.out, "\x05\x02" "63 0001\x03\x06");
}

TEST_F(SessionTest, LogLinesArePrintedAndStoredInUtf8WithTheirTime) {
    const PbxDateTime at = MakeDateTime({2024, 3, 14, 9, 5, 0});
    // 0xF0 is đ in Windows-1250, which the console and the table must both show in UTF-8. No ACK
    // is held in this test, so the lines are stored at once and not put off.
    host().LogMessage(host().context, &at, "Poslano je: Bu\xF0" "enje za 101 u 06:30");
    host().SetLinkState(host().context, 1);
    host().SetLinkState(host().context, 0);
    EXPECT_NE(console_.Out().find("2024-03-14 09:05:00  Poslano je: Buđenje za 101 u 06:30\n"), std::string::npos);
    EXPECT_NE(console_.Out().find("  link: the exchange does not answer\n"), std::string::npos);
    EXPECT_NE(console_.Out().find("  link: the exchange answers again\n"), std::string::npos);
    const auto rows = Rows(Db(), "SELECT source, text FROM log ORDER BY id");
    EXPECT_EQ(rows, (std::vector<std::string>{"driver|Poslano je: Buđenje za 101 u 06:30",
                                              "link|link: the exchange does not answer",
                                              "link|link: the exchange answers again"}));
    // The time stored is the one the driver passed with the message, not the moment of storing.
    EXPECT_EQ(Rows(Db(), "SELECT logged_at FROM log WHERE id = 1"), std::vector<std::string>{"2024-03-14 09:05:00"});
    // State 1 reports the link down and 0 up again; only the change to down is counted.
    EXPECT_EQ(session_->counts().linkDown, 1);
}

}  // namespace
}  // namespace pbxhost
