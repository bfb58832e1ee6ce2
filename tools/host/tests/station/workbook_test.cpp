// The workbook beyond a sheet's rows: a month of millions of calls goes on
// over sheets, its totals over all of them; nothing is left in the temporary
// directory.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

#include "station/workbook.h"
#include "store/store.h"
#include "support/host_test_support.h"
#include "support/workbook_reader.h"

namespace pbxhost::testing {
namespace {

// Gives -1 when the directory cannot be opened, so a missing one is not taken for an empty one
// where the test expects 0.
int Entries(const std::string& directory) {
    int n = 0;
    DIR* d = opendir(directory.c_str());
    if (d == nullptr) return -1;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    closedir(d);
    return n;
}

TEST(Workbook, LinesBeyondASheetGoOnTheNextAndTheTotalsTakeThemAll) {
    const std::string missing = WorkbookReaderMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    if (!WorkbookWriterBuilt()) GTEST_SKIP() << "built without the workbook writer";
    ScratchDir dir;
    std::string error;
    {
        auto store = Store::Open(dir.Path("host.db"), error);
        ASSERT_TRUE(store) << error;
        // Over the five calls the pulses 0 to 4 add up to 10 and the costs 0 to 1000000 micros to
        // 2500000, which is the 2.5 EUR expected below.
        for (int i = 0; i < 5; ++i) {
            CallRow call;
            call.callStart = call.receivedAt = "2026-12-24 0" + std::to_string(i) + ":00:00";
            call.callingExtension = "101";
            call.dialledNumber = "0" + std::to_string(i);
            call.durationSeconds = 10 * (i + 1);
            call.pulses = i;
            call.costMicros = i * 250000;
            call.currency = "EUR";
            ASSERT_EQ(store->AddCall(call, error), Stored::kNew) << error;
        }
    }
    ASSERT_EQ(mkdir(dir.Path("tmp").c_str(), 0700), 0);
    const char* before = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the text that getenv points to.
    const std::string kept = before ? before : "";
    setenv("TMPDIR", dir.Path("tmp").c_str(), 1);
    auto reader = Reader::Open(dir.Path("host.db"), error);
    ASSERT_TRUE(reader) << error;
    WorkbookRequest request;
    // Five calls at two to a sheet make sheets of 2, 2 and 1.
    request.linesPerSheet = 2;
    long rows = 0;
    auto file = WriteCallsWorkbook(*reader, request, rows, error);
    // Put back before the result is asserted, so a failed write does not leave later tests with a
    // directory that goes away with this one.
    if (before) setenv("TMPDIR", kept.c_str(), 1);
    else unsetenv("TMPDIR");
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(Entries(dir.Path("tmp")), 0);  // made, read back, and gone while still open

    std::string bytes;
    // The comma appends the piece and then returns true, which tells SendTo to go on.
    ASSERT_TRUE(file->SendTo([&bytes](const std::string& piece) { return bytes += piece, true; }, error)) << error;
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), file->size());
    WriteFile(dir.Path("book.xlsx"), bytes);
    const nlohmann::json book = ReadWorkbook(dir.Path("book.xlsx"), error);
    ASSERT_FALSE(book.is_discarded()) << error;
    const auto& sheets = book["sheets"];
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0]["name"], "Calls");
    EXPECT_EQ(sheets[1]["name"], "Calls 2");
    EXPECT_EQ(sheets[2]["name"], "Calls 3");
    for (const auto& sheet : sheets) EXPECT_EQ(sheet["rows"][0][4]["value"], "Number dialled");
    // The heading and two calls; the totals stand on the last sheet alone.
    EXPECT_EQ(sheets[0]["rows"].size(), 3u);
    EXPECT_EQ(sheets[2]["rows"][1][4]["value"], "04");
    const auto& total = sheets[2]["rows"][2];
    // Calls start in row 2, below the heading. The last sheet holds one call, so its range is
    // G2:G2 and its totals are in the third row.
    EXPECT_EQ(total[6]["value"], "=SUM('Calls'!G2:G3,'Calls 2'!G2:G3,'Calls 3'!G2:G2)");
    EXPECT_EQ(total[6]["result"], 10);
    EXPECT_EQ(total[7]["value"],
              "=SUMIF('Calls'!I2:I3,\"EUR\",'Calls'!H2:H3)+SUMIF('Calls 2'!I2:I3,\"EUR\",'Calls 2'!H2:H3)+"
              "SUMIF('Calls 3'!I2:I2,\"EUR\",'Calls 3'!H2:H2)");
    EXPECT_DOUBLE_EQ(total[7]["result"].get<double>(), 2.5);
}

}  // namespace
}  // namespace pbxhost::testing
