// The host's trace file, on a clock the test sets: its lines, its days, what
// it leaves out.
#include "link/trace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/host_test_support.h"

namespace pbxhost {
namespace {

using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

time_t Local(int year, int month, int day, int hour, int minute, int second) {
    struct tm at {};
    at.tm_year = year - 1900;
    at.tm_mon = month - 1;
    at.tm_mday = day;
    at.tm_hour = hour;
    at.tm_min = minute;
    at.tm_sec = second;
    at.tm_isdst = -1;
    return mktime(&at);
}

struct Traced {
    ScratchDir dir;
    time_t now;
    std::vector<std::string> problems;
    TraceFile trace;
    explicit Traced(time_t start)
        : now(start), trace(dir.Path(""), [this](const std::string& p) { problems.push_back(p); }, [this] { return now; }) {}
    void Send(const std::string& bytes) { trace.Sent(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
    void Receive(const std::string& bytes) {
        for (char c : bytes) trace.Received(static_cast<uint8_t>(c));
    }
    std::string Day(int year, int month, int day) const {
        char name[32];
        std::snprintf(name, sizeof name, "PKT_%04d%02d%02d.TXT", year, month, day);
        return ReadFile(dir.Path(name));
    }
};

TEST(TraceFile, LinesChangeWithTheDirectionAndAfterTwoSecondsAsTheDriversDo) {
    Traced t(Local(2024, 3, 15, 14, 0, 0));
    t.now = Local(2024, 3, 15, 14, 3, 7);
    t.Send("\x05");
    t.Receive("\x06");
    t.Send("\x02" "abc\x03" "c");
    t.now += 1;
    t.Receive("\x06");
    t.Receive("\x06");  // the same second: the same line
    t.now += 1;
    t.Receive("\x06");  // one second: still the same line
    t.now += 2;
    t.Receive("\x06");  // two seconds: a new line, the same direction word
    t.now -= 30;        // the clock set back
    t.Receive("\x06");
    EXPECT_EQ(t.Day(2024, 3, 15),
              "\r\n14:03:07 TX: <05>\r\n14:03:07 RX: <06>\r\n14:03:07 TX: <02>abc<03>c"
              "\r\n14:03:08 RX: <06><06><06>\r\n14:03:11 RX: <06><06>");
    EXPECT_TRUE(t.problems.empty());
}

TEST(TraceFile, APollAnsweredNothingToReportOrNotAtAllLeavesNothing) {
    Traced t(Local(2024, 3, 15, 9, 0, 0));
    t.now += 60;
    t.Send("T");
    t.Receive("T");  // nothing to report
    t.now += 1;
    t.Send("T");     // no answer
    t.now += 1;
    t.Send("T");
    t.now += 1;
    t.Receive("t");  // a report follows: the poll shows, at its own time
    t.Send("\x15");
    EXPECT_EQ(t.Day(2024, 3, 15), "\r\n09:01:02 TX: T\r\n09:01:03 RX: t\r\n09:01:03 TX: <15>");
}

TEST(TraceFile, EachByteIsItselfOrItsValueInAngleBrackets) {
    Traced t(Local(2024, 3, 15, 9, 0, 0));
    // At once after the start: a line of its own all the same.
    t.Send(std::string("\x20\x7E\x7F\x0D\xE8\x00", 6));
    EXPECT_EQ(t.Day(2024, 3, 15), "\r\n09:00:00 TX:  ~<7F><0D><E8><00>");
}

TEST(TraceFile, MidnightStartsTheNextDaysFileAndAnExistingFileIsAppendedTo) {
    Traced t(Local(2024, 3, 15, 23, 59, 0));
    WriteFile(t.dir.Path("PKT_20240316.TXT"), "\r\n10:00:00 RX: kept");
    t.now = Local(2024, 3, 15, 23, 59, 59);
    t.Send("a");
    t.now += 1;
    t.Send("b");  // within a second, the same direction: no header in the new file
    t.now += 5;
    t.Receive("c");
    EXPECT_EQ(t.Day(2024, 3, 15), "\r\n23:59:59 TX: a");
    EXPECT_EQ(t.Day(2024, 3, 16), "\r\n10:00:00 RX: keptb\r\n00:00:05 RX: c");
    struct stat info {};
    ASSERT_EQ(stat(t.dir.Path("PKT_20240315.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0040u) << "the trace holds the dialled numbers";
}

TEST(TraceFile, ADirectoryThatTakesNoFileIsToldOnce) {
    ScratchDir dir;
    std::vector<std::string> problems;
    time_t now = Local(2024, 3, 15, 9, 0, 0);
    TraceFile trace(dir.Path("missing"), [&](const std::string& p) { problems.push_back(p); }, [&] { return now; });
    const uint8_t bytes[] = {0x05};
    trace.Sent(bytes, 1);
    trace.Sent(bytes, 1);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "host: the trace cannot be written: " + dir.Path("missing") +
                               "/PKT_20240315.TXT: No such file or directory");
}

}  // namespace
}  // namespace pbxhost
