/*
 * Runs ExportCalls against a scratch database and reads the CSV it writes back through a small
 * strict parser. The fixture stores six calls before each test, and the tests name them by the ids
 * that insertion order gives, so adding or moving a call there shifts the expected values. A
 * shared helper writes the calls of one filter to a file, checks row count and header, and hands
 * back the data records alone. Refused dates, a missing database and the quoting of one text are
 * checked by direct calls.
 */
#include <gtest/gtest.h>

#include "station/csv_export.h"
#include "store/store.h"
#include "support/host_test_support.h"

namespace pbxhost {
namespace {

// RFC 4180 read back: CRLF records, quoted fields with doubled quotes.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text, bool& wellFormed) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    // Cleared by a fault but never set again, so one bad spot marks the whole text while the
    // records read so far are still returned.
    wellFormed = true;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            ++i;
            for (;;) {
                if (i >= text.size()) {
                    wellFormed = false;
                    return records;
                }
                // A doubled quote has to be tried before a closing one: in "a""b" the second quote
                // is followed by a third, so the field goes on and becomes a"b.
                if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    i += 2;
                } else if (text[i] == '"') {
                    ++i;
                    break;
                } else {
                    field += text[i++];
                }
            }
        }
        // After a closing quote this normally stops at once, on the comma or the CR. A quote or
        // line feed met here belongs inside quotes, so it counts as a fault.
        while (i < text.size() && text[i] != ',' && text[i] != '\r') {
            if (text[i] == '"' || text[i] == '\n') wellFormed = false;
            field += text[i++];
        }
        if (i >= text.size()) {
            wellFormed = false;  // every record ends in CRLF
            break;
        }
        record.push_back(field);
        field.clear();
        // The record stays open after a comma, so a comma right before CRLF gives an empty last
        // field, as in the uncharged calls, whose currency is empty.
        if (text[i] == ',') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size() || text[i + 1] != '\n') wellFormed = false;
        i += 2;
        records.push_back(record);
        record.clear();
    }
    return records;
}

class CsvExportTest : public ::testing::Test {
protected:
    // The calls sit close to the edges of March: the first starts 30 seconds before it, the second
    // at its first instant, the fifth one second after its end. The fourth has no start, only a
    // time of receipt on 31 March.
    void SetUp() override {
        std::string error;
        auto store = Store::Open(db_, error);
        ASSERT_TRUE(store) << error;
        Add(*store, "2024-02-29 23:59:30", "101", "0038521555", 95, 4);
        Add(*store, "2024-03-01 00:00:00", "102", "say \"hi\", then\r\nhang up", 60, 1);
        Add(*store, "2024-03-15 14:02:30", "101", "=1+2", 150, 3);
        Add(*store, std::nullopt, "101", "021", 10, 1, "2024-03-31 23:00:00");
        Add(*store, "2024-04-01 00:00:01", "101", "šđčćž", 5, 1);
        Add(*store, "2024-04-03 10:00:00", "103", "021", 50, 3, "2024-04-03 10:01:00", 35000);
    }
    static void Add(Store& store, const std::optional<std::string>& start, const std::string& extension,
                    const std::string& dialled, int seconds, int pulses,
                    const std::string& received = "2024-04-02 08:00:00",
                    std::optional<int64_t> priceMicros = std::nullopt) {
        CallRow row;
        row.receivedAt = received;
        row.callStart = start;
        row.callingExtension = extension;
        row.dialledNumber = dialled;
        row.durationSeconds = seconds;
        row.pulses = pulses;
        // With neither price nor fee, cost and currency stay unset. Only the sixth call passes a
        // price.
        ChargeCall(row, priceMicros, "EUR");
        std::string error;
        ASSERT_EQ(store.AddCall(row, error), Stored::kNew) << error;
    }
    std::vector<std::vector<std::string>> Export(const ExportFilter& filter, long expectedRows) {
        // The same file serves each export of a test; "wb" empties it first and keeps the CRLFs as
        // written.
        const std::string path = dir_.Path("out.csv");
        std::FILE* out = std::fopen(path.c_str(), "wb");
        // Starts at a count no export can have, so a count left unset fails the check.
        long rows = -1;
        std::string error;
        EXPECT_TRUE(ExportCalls(db_, filter, out, rows, error)) << error;
        // Closing flushes the buffered rows, which must happen before the file is read back.
        std::fclose(out);
        EXPECT_EQ(rows, expectedRows);
        bool wellFormed = false;
        auto records = ParseCsv(testing::ReadFile(path), wellFormed);
        EXPECT_TRUE(wellFormed);
        EXPECT_EQ(records.size(), static_cast<size_t>(expectedRows + 1));
        if (!records.empty()) {
            EXPECT_EQ(records[0], (std::vector<std::string>{"id", "call_start", "received_at", "calling_extension",
                                                            "dialled_number", "duration_seconds", "pulses", "cost",
                                                            "currency"}));
            records.erase(records.begin());
        }
        return records;
    }

    testing::ScratchDir dir_;
    // Built from dir_, so it must stay declared after it.
    std::string db_ = dir_.Path("host.db");
};

TEST_F(CsvExportTest, EveryCallReadsBackWithItsTextsIntact) {
    const auto records = Export(ExportFilter{}, 6);
    ASSERT_EQ(records.size(), 6u);
    // Charged before a price was set: no cost.
    EXPECT_EQ(records[0], (std::vector<std::string>{"1", "2024-02-29 23:59:30", "2024-04-02 08:00:00", "101",
                                                    "0038521555", "95", "4", "", ""}));
    EXPECT_EQ(records[1][4], "say \"hi\", then\r\nhang up");
    // A spreadsheet would run it: the file's copy is a text.
    EXPECT_EQ(records[2][4], "'=1+2");
    // A call with an impossible start date is placed by the time it came in.
    EXPECT_EQ(records[3], (std::vector<std::string>{"4", "", "2024-03-31 23:00:00", "101", "021", "10", "1", "", ""}));
    EXPECT_EQ(records[4][4], "šđčćž");
    // Three pulses at 0.035 as they were charged, 0.105, in whole cents.
    EXPECT_EQ(records[5], (std::vector<std::string>{"6", "2024-04-03 10:00:00", "2024-04-03 10:01:00", "103", "021",
                                                    "50", "3", "0.11", "EUR"}));
}

TEST_F(CsvExportTest, APeriodAndAnExtensionSelectTheCalls) {
    ExportFilter march;
    march.from = "2024-03-01";
    march.to = "2024-03-31";
    // Both days are inclusive: calls 2 and 3 by their start, call 4 by its receipt.
    auto records = Export(march, 3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0][0], "2");
    EXPECT_EQ(records[1][0], "3");
    EXPECT_EQ(records[2][0], "4");

    march.extension = "101";
    records = Export(march, 2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][0], "3");
    EXPECT_EQ(records[1][0], "4");

    ExportFilter fromApril;
    fromApril.from = "2024-04-01";
    fromApril.to = "2024-04-02";
    // Calls 1 to 3 were also received on 2 April, but they have a start and are placed by that,
    // which leaves call 5.
    records = Export(fromApril, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][0], "5");

    ExportFilter nobody;
    // The apostrophes must be matched as plain characters: no call has this extension, so only the
    // header is written.
    nobody.extension = "101' OR '1'='1";
    Export(nobody, 0);
}

TEST_F(CsvExportTest, BadDatesAndMissingDatabasesAreErrors) {
    long rows;
    std::string error;
    ExportFilter bad;
    // Well formed, but February 2024 ends on the 29th.
    bad.from = "2024-02-30";
    EXPECT_FALSE(ExportCalls(db_, bad, stdout, rows, error));
    EXPECT_EQ(error, "dates are written YYYY-MM-DD");
    EXPECT_FALSE(ExportCalls(dir_.Path("none.db"), ExportFilter{}, stdout, rows, error));
    EXPECT_FALSE(IsIsoDate("2023-02-29"));
    // A century year is a leap year only when 400 divides it, hence 2000 but not 1900.
    EXPECT_TRUE(IsIsoDate("2000-02-29"));
    EXPECT_FALSE(IsIsoDate("1900-02-29"));
    EXPECT_FALSE(IsIsoDate("2024-1-01"));
    EXPECT_EQ(CsvText("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace pbxhost
