// pbxlink-trace as a user runs it: files in, the conversation, the summary
// or CSV out, and bad input named by file and line.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "protocol/control_bytes.h"

namespace {

namespace fs = std::filesystem;
using simtest::ChildProcess;

// Runs pbxlink-trace as a child process on trace files written for each test and compares its
// output, error messages and exit status. Each test gets a temporary directory of its own, which
// Write fills and Run passes to the child process; files are then named without a path, and the
// expected messages show them that way. Line and Framed build the traced bytes, and
// ACallAndACommand puts them together into one call report taken and one command refused. Its line
// count and times are built into the expected texts, so a change there must be carried through all
// of them.
class TraceProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/pbxlink-trace-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Both strings are overwritten on each run, so a test can use the same pair again. The result
    // is the program's exit status.
    int Run(const std::vector<std::string>& args, std::string& out, std::string& err) {
        ChildProcess trace(PBXLINK_TRACE_COMMAND, args, dir_);
        const int status = trace.Wait(30000);
        out = trace.Output();
        err = trace.Errors();
        return status;
    }

    std::string dir_;
};

std::string Line(const std::string& time, bool rx, const std::string& bytes) {
    return "\r\n" + time + (rx ? " RX: " : " TX: ") + pbxproto::ReadableBytes(bytes);
}

// The block check covers the body and ETX but not STX.
std::string Framed(const std::string& body) {
    return "\x02" + body + "\x03" + static_cast<char>(pbxproto::BlockCheck(body + "\x03"));
}

// A call record of 15 March 2024 14:05 from 101 to 021, 0:02:30, 3 pulses.
const std::string kCall = "00 001 240315 1405 101  00230 0003      021" + std::string(21, ' ') + " a";

// Nine trace lines, which with the empty first one make the 10 lines the summary reports.
std::string ACallAndACommand() {
    return Line("14:05:10", false, "T") + Line("14:05:10", true, "t") + Line("14:05:11", false, "\x15") +
           Line("14:05:11", true, Framed(kCall)) + Line("14:05:11", false, "\x06") +
           Line("14:05:30", false, "\x05") + Line("14:05:30", true, "\x06") +
           Line("14:05:30", false, Framed("31 001 240315 1405 102  ")) + Line("14:05:31", true, "\x15");
}

TEST_F(TraceProgram, ConversationSummaryAndCsv) {
    Write("PKT_20240315.TXT", ACallAndACommand());
    std::string out, err;
    ASSERT_EQ(Run({"PKT_20240315.TXT"}, out, err), 0) << err;
    EXPECT_EQ(err, "");
    // The report carries the time of its poll, 14:05:10, although its frame came a second later.
    // The 103 bytes are 69 for the call frame, 27 for the command frame and 7 single control
    // bytes. The stretch of 19 s runs from the ACK at 14:05:11 to the ENQ at 14:05:30.
    EXPECT_EQ(out,
              "== PKT_20240315.TXT (2024-03-15)\n"
              "14:05:10  report 00 call 101 -> 021, 15.03.2024 14:05, 0:02:30, 3 pulses, type a, to the host -> ACK\n"
              "14:05:11  nothing traced for 19 s\n"
              "14:05:30  command #001 class 31 for 102 -> NAK\n"
              "=== summary ===\n"
              "read: 1 file, 10 lines, 103 traced bytes\n"
              "polls that brought a report: 1, answered with another byte: 0\n"
              "reports taken: 1 (00 1)\n"
              "report frames refused: 0\n"
              "call records for the host: 1 (dropped for their call type 0, logged only 0)\n"
              "commands: 1 (refused 1)\n"
              "bytes fitting no frame: 0\n"
              "longest stretch with nothing traced: 19 s, from 14:05:11\n");

    ASSERT_EQ(Run({"--csv", "PKT_20240315.TXT"}, out, err), 0) << err;
    // The record holds the end of the call, so call_start is 14:05:00 less 2 min 30 s, which is
    // 14:02:30.
    EXPECT_EQ(out,
              "traced_at,call_start,calling_extension,dialled_number,duration_seconds,pulses,call_type,to_host\r\n"
              "\"2024-03-15 14:05:10\",\"2024-03-15 14:02:30\",\"101\",\"021\",150,3,\"a\",yes\r\n");
}

TEST_F(TraceProgram, CsvCellsTheExchangeStartsWithAFormulaSignAreQuoted) {
    // extension (4 bytes), dialled number, and the two cells as a spreadsheet must get them
    const struct {
        const char* extension;
        const char* number;
        // An apostrophe goes before a cell that begins with =, +, -, @, a tab or a carriage
        // return. The last case shows that only the first character counts: 0=1 stays as it is.
        // The padding after the extension is dropped.
        const char* cells;
    } kCases[] = {
        {"=1  ", "+38521", "\"'=1\",\"'+38521\""},
        {"@12 ", "\t=2", "\"'@12\",\"'\t=2\""},
        {"-3  ", "\r9", "\"'-3\",\"'\r9\""},
        {"104 ", "0=1", "\"104\",\"0=1\""},
    };
    std::string trace, expected =
        "traced_at,call_start,calling_extension,dialled_number,duration_seconds,pulses,call_type,to_host\r\n";
    // Each call is traced in a second of its own, from 14:05:10 to 14:05:13, so every expected row
    // has its own traced_at.
    int second = 10;
    for (const auto& c : kCases) {
        // The number is filled up to 24 bytes because the record's fields have fixed places; a
        // shorter one would shift the call type behind it.
        const std::string number = std::string(c.number) + std::string(24 - std::strlen(c.number), ' ');
        const std::string call = "00 001 240315 1405 " + std::string(c.extension) + " 00230 0003      " + number + " a";
        const std::string at = "14:05:" + std::to_string(second++);
        trace += Line(at, false, "T") + Line(at, true, "t") + Line(at, false, "\x15") + Line(at, true, Framed(call)) +
                 Line(at, false, "\x06");
        expected += "\"2024-03-15 " + at + "\",\"2024-03-15 14:02:30\"," + c.cells + ",150,3,\"a\",yes\r\n";
    }
    Write("PKT_20240315.TXT", trace);
    std::string out, err;
    ASSERT_EQ(Run({"--csv", "PKT_20240315.TXT"}, out, err), 0) << err;
    EXPECT_EQ(out, expected);
}

TEST_F(TraceProgram, BadInputIsNamedByLineAndTheRestIsRead) {
    // A line that is no trace line, a bad escape, and a last line cut short.
    const std::string text = ACallAndACommand() + "\r\n#garbage" + Line("14:06:00", true, "x") + "<0G>" +
                             "\r\n14:06:0";
    Write("PKT_20240315.TXT", text);
    Write("notes.txt", "call the hotel at 9\nask about room 101\n");
    std::string out, err;
    // Status 3 means that the file was read but had bad lines.
    EXPECT_EQ(Run({"--summary", "PKT_20240315.TXT"}, out, err), 3);
    EXPECT_EQ(err,
              "pbxlink-trace: PKT_20240315.TXT:11: no line header \"HH:MM:SS TX: \" or \"HH:MM:SS RX: \"; line skipped\n"
              "pbxlink-trace: PKT_20240315.TXT:12: bad escape \"<0G>\" at column 15 (a byte is written <HH>); "
              "read as the character <\n"
              "pbxlink-trace: PKT_20240315.TXT:13: line cut short in its header\n");
    EXPECT_NE(out.find("reports taken: 1 (00 1)"), std::string::npos) << out;
    EXPECT_NE(out.find("commands: 1 (refused 1)"), std::string::npos) << out;
    EXPECT_NE(out.find("(3 lines not as the driver writes them)"), std::string::npos) << out;
    // These are x and the four characters of the bad escape, each read as a byte of its own.
    EXPECT_NE(out.find("bytes fitting no frame: 5"), std::string::npos) << out;

    // A file that is no trace or cannot be opened gives status 1, even when another file was read
    // well.
    EXPECT_EQ(Run({"notes.txt", "PKT_20240315.TXT"}, out, err), 1);
    EXPECT_EQ(err.rfind("pbxlink-trace: notes.txt: not a trace file: no line starts with", 0), 0u) << err;
    EXPECT_NE(out.find("reports taken: 1"), std::string::npos) << "the next file is still read";
    EXPECT_EQ(Run({"missing.TXT"}, out, err), 1);
    EXPECT_EQ(err, "pbxlink-trace: missing.TXT: cannot read it: No such file or directory\n");
    // Errors in the arguments give status 2; naming no file at all, as below, is one of them.
    EXPECT_EQ(Run({"--gap", "x", "PKT_20240315.TXT"}, out, err), 2);
    EXPECT_EQ(err, "pbxlink-trace: --gap needs whole seconds from 0 to 86400\n");
    EXPECT_EQ(Run({}, out, err), 2);
}

TEST_F(TraceProgram, VersionNeedsNoFile) {
    std::string out, err;
    EXPECT_EQ(Run({"--version"}, out, err), 0) << err;
    // The version is a string literal set by the build and joined to its neighbours when this is
    // compiled.
    EXPECT_EQ(out, "pbxlink-trace " PBXLINK_PROJECT_VERSION "\n");
}

}  // namespace
