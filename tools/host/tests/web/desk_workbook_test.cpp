// The accountant's downloads from the running program: the workbook as a
// spreadsheet reads it, the spreadsheet CSV's words, export --xlsx.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <map>

#include "station/workbook.h"
#include "store/store.h"
#include "support/host_test_support.h"
#include "support/workbook_reader.h"
#include "web/desk_process.h"

namespace pbxhost::testing {
namespace {

using nlohmann::json;

// One call, both as it is stored and as the downloads are expected to show it. Without costMicros
// the call has no price and currency is null; a cost of 0 is a free call, which is something else.
// The number is a std::string because one of them holds raw bytes.
struct Call {
    const char* start;
    const char* extension;
    std::string number;
    int seconds;
    int pulses;
    std::optional<int64_t> costMicros;
    const char* currency;
};

// Christmas Eve's calls, and the previous guest's of the 23rd. The first
// costs 0.105 EUR (shown 0.11); the number of the fourth came with a control
// byte and one that is no UTF-8.
const std::vector<Call> kCalls = {
    {"2026-12-23 23:59:00", "101", "0998877", 60, 2, 500000, "EUR"},
    {"2026-12-24 08:00:05", "101", "00385911234567", 125, 3, 105000, "EUR"},
    {"2026-12-24 09:10:00", "101", "0800123", 60, 0, 0, "EUR"},
    {"2026-12-24 10:00:00", "102", "0123", 30, 2, 500000, "EUR"},
    {"2026-12-24 11:00:00", "101", std::string("09\x01\xff", 4), 10, 1, 1600000, "JPY"},
    {"2026-12-24 12:00:00", "101", "0911", 20, 1, std::nullopt, nullptr},
};

// Writes kCalls through the store itself. The store closes when the function returns, before a
// test starts the program on the same file. The rows get their ids in the order of kCalls, which
// is also the order of their start times.
void FillDatabase(const std::string& path) {
    std::string error;
    auto store = Store::Open(path, error);
    ASSERT_TRUE(store) << error;
    for (const Call& c : kCalls) {
        CallRow row;
        row.callStart = c.start;
        // The first 17 characters reach up to the seconds: 2026-12-24 08:00:05 becomes 2026-12-24
        // 08:00:59, in the same minute and not before the start.
        row.receivedAt = std::string(c.start).substr(0, 17) + "59";
        row.callingExtension = c.extension;
        row.dialledNumber = c.number;
        row.durationSeconds = c.seconds;
        row.pulses = c.pulses;
        // The cost is stored as given instead of being worked out from the pulses, so that 105000
        // millionths, half a cent over 0.10, can test the rounding.
        row.costMicros = c.costMicros;
        if (c.currency) row.currency = std::string(c.currency);
        ASSERT_EQ(store->AddCall(row, error), Stored::kNew) << error;
    }
}

class DeskWorkbook : public ::testing::Test {
protected:
    // Only the database is made here. Tests of the command line need no running host, and those of
    // the desk call StartHost themselves.
    void SetUp() override { FillDatabase(dir_.Path("host.db")); }

    // Why a workbook cannot be made or read here; empty when it can.
    static std::string NoWorkbook() {
        // The reason is returned rather than skipped on here, because GTEST_SKIP leaves just the
        // function it stands in; each test that needs a workbook skips in its own body.
        if (!WorkbookWriterBuilt()) return "built without the workbook writer (PBXLINK_HOST_WORKBOOK=OFF)";
        return WorkbookReaderMissing();
    }

    // The host with its desk, no calls of the simulator's own.
    void StartHost() {
        host_ = std::make_unique<Process>(
            std::vector<std::string>{PBXLINK_HOST_PROGRAM, "--database", dir_.Path("host.db"), "--commands",
                                     "/dev/null", "--sim-calls", "0", "--sim-call-every", "0", "--http",
                                     "127.0.0.1:0", "--duration", "120"},
            dir_.Path("out"), dir_.Path("err"));
        // The program picks its port itself and prints it; the digits in the brackets of the
        // pattern are what comes back. An empty string means the line did not show up in time, and
        // the program's error output is then the best clue.
        const std::string port = AwaitInFile(dir_.Path("out"), R"(front desk at http://127\.0\.0\.1:(\d+)/)", 30);
        ASSERT_FALSE(port.empty()) << ReadFile(dir_.Path("err"));
        port_ = std::stoi(port);
    }
    // host_ is null where the test was skipped or did not start the host. Otherwise the program
    // must end with exit code 0 on SIGTERM, so each test with a host also checks its orderly
    // shutdown.
    void TearDown() override {
        if (!host_) return;
        host_->Signal(SIGTERM);
        EXPECT_EQ(host_->Wait(30), 0) << ReadFile(dir_.Path("err"));
    }

    httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(30);
        return client.Get(path, headers);
    }

    // Fetches a workbook and reads it back as JSON. ASSERT needs a void function, so a failure is
    // recorded with EXPECT and a discarded value returned; callers must check is_discarded()
    // before they look inside.
    json Download(const std::string& path, const std::string& file) {
        auto got = Get(path);
        EXPECT_TRUE(got && got->status == 200) << path << ": " << (got ? got->body : "no answer");
        if (!got || got->status != 200) return json::value_t::discarded;
        EXPECT_EQ(got->get_header_value("Content-Type"),
                  "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
        // The reader takes a path, so the body goes to a file first; each download of a test has
        // its own file name.
        WriteFile(dir_.Path(file), got->body);
        std::string error;
        json book = ReadWorkbook(dir_.Path(file), error);
        EXPECT_FALSE(book.is_discarded()) << error;
        return book;
    }

    ScratchDir dir_;
    std::unique_ptr<Process> host_;
    int port_ = 0;
};

// In the order of the columns, A to I. The checks below use the same places as indexes: 5 is the
// duration (F), 6 the pulses (G), 7 the cost (H) and 8 the currency (I).
const char* const kCroatianHeads[] = {"ID",       "Početak", "Primljen", "Lokal", "Birani broj",
                                      "Trajanje", "Impulsi", "Iznos",    "Valuta"};
const char* const kEnglishHeads[] = {"ID",       "Started", "Received", "Extension", "Number dialled",
                                     "Duration", "Pulses",  "Cost",     "Currency"};

// The lines under the heads and above the totals: checked cell by cell
// against the calls they came from, in the order they started.
void ExpectLines(const json& rows, const std::vector<const Call*>& calls) {
    // Row 0 holds the heads, so call i is in row i + 1. There may be more rows, since the totals
    // follow; ExpectTotals checks the exact number.
    ASSERT_GE(rows.size(), calls.size() + 1);
    for (size_t i = 0; i < calls.size(); ++i) {
        const json& line = rows[i + 1];
        const Call& c = *calls[i];
        SCOPED_TRACE(c.start);
        // The id is the store's to give, so just its type is checked.
        EXPECT_EQ(line[0]["type"], "number");
        EXPECT_EQ(line[1]["type"], "date");
        EXPECT_EQ(line[1]["value"], c.start);
        EXPECT_EQ(line[2]["type"], "date");
        EXPECT_EQ(line[3]["type"], "text");
        EXPECT_EQ(line[3]["value"], c.extension);
        EXPECT_EQ(line[4]["type"], "text");
        // The bytes 0, 9, 0x01, 0xFF come back as 09, the escape _x0001_, and U+FFFD in place of
        // the byte that is no UTF-8. The number stays text, as a numeric cell would lose its
        // leading zeros.
        if (c.number.find('\x01') == std::string::npos) EXPECT_EQ(line[4]["value"], c.number);  // leading zeros kept
        else EXPECT_EQ(line[4]["value"], "09_x0001_\xEF\xBF\xBD");  // the control byte as the format escapes it
        EXPECT_EQ(line[5]["type"], "duration");
        EXPECT_EQ(line[5]["value"], c.seconds);
        EXPECT_EQ(line[6]["type"], "number");
        EXPECT_EQ(line[6]["value"], c.pulses);
        // A call without a price leaves cost and currency empty, not 0: a zero would pass it off
        // as free.
        if (!c.costMicros) {
            EXPECT_EQ(line[7]["type"], "empty");
            EXPECT_EQ(line[8]["type"], "empty");
            continue;
        }
        EXPECT_EQ(line[7]["type"], "number");
        EXPECT_EQ(line[8]["value"], c.currency);
        // The yen has no smaller unit in use, so its amounts show no decimals.
        EXPECT_EQ(line[7]["format"], std::string(c.currency) == "JPY" ? "#,##0" : "#,##0.00");
    }
}

// The total lines: each a formula over its column, its stored result the
// sum of the lines as shown.
void ExpectTotals(const json& rows, size_t lines, const char* word, const std::string& sheet) {
    double seconds = 0, pulses = 0;
    std::map<std::string, double> cost;
    for (size_t i = 1; i <= lines; ++i) {
        seconds += rows[i][5]["value"].get<double>();
        pulses += rows[i][6]["value"].get<double>();
        // The map keeps the currencies sorted, and the total lines are expected in that order: EUR
        // before JPY. Lines without a price add nothing.
        if (rows[i][7]["type"] == "number") cost[rows[i][8]["value"]] += rows[i][7]["value"].get<double>();
    }
    // Heads, lines and one total line for each currency: 5 lines in EUR and JPY make 1 + 5 + 2 = 8
    // rows.
    ASSERT_EQ(rows.size(), lines + 1 + cost.size());
    const json& total = rows[lines + 1];
    EXPECT_EQ(total[4]["value"], word);
    // Spreadsheet rows count from 1 and the heads take the first, so 5 lines are F2:F6.
    EXPECT_EQ(total[5]["value"], "=SUM('" + sheet + "'!F2:F" + std::to_string(lines + 1) + ")");
    EXPECT_DOUBLE_EQ(total[5]["result"].get<double>(), seconds);  // read back in seconds
    EXPECT_EQ(total[6]["value"], "=SUM('" + sheet + "'!G2:G" + std::to_string(lines + 1) + ")");
    EXPECT_DOUBLE_EQ(total[6]["result"].get<double>(), pulses);
    // The first currency shares its row with the word, the duration and the pulses; further
    // currencies get rows of their own below.
    size_t row = lines + 1;
    for (const auto& [currency, sum] : cost) {
        const json& line = rows[row++];
        EXPECT_EQ(line[8]["value"], currency);
        EXPECT_EQ(line[7]["type"], "formula");
        // For 5 lines on the sheet Calls the first is =SUMIF('Calls'!I2:I6,"EUR",'Calls'!H2:H6),
        // which adds the costs whose currency matches.
        EXPECT_EQ(line[7]["value"], "=SUMIF('" + sheet + "'!I2:I" + std::to_string(lines + 1) + ",\"" + currency +
                                        "\",'" + sheet + "'!H2:H" + std::to_string(lines + 1) + ")");
        EXPECT_NEAR(line[7]["result"].get<double>(), sum, 1e-9) << currency;
    }
}

TEST_F(DeskWorkbook, ADaysCallsAsTheAccountantsWorkbookInEitherLanguage) {
    if (const std::string why = NoWorkbook(); !why.empty()) GTEST_SKIP() << why;
    StartHost();
    // All but kCalls[0], which started a minute before midnight on the day before and must stay
    // out.
    const std::vector<const Call*> day = {&kCalls[1], &kCalls[2], &kCalls[3], &kCalls[4], &kCalls[5]};
    const json hr = Download("/calls.xlsx?from=2026-12-24&to=2026-12-24&lang=hr", "hr.xlsx");
    ASSERT_FALSE(hr.is_discarded());
    ASSERT_EQ(hr["sheets"].size(), 1u);
    const json& sheet = hr["sheets"][0];
    EXPECT_EQ(sheet["name"], "Pozivi");
    for (size_t c = 0; c < 9; ++c) EXPECT_EQ(sheet["rows"][0][c]["value"], kCroatianHeads[c]);
    ExpectLines(sheet["rows"], day);
    ExpectTotals(sheet["rows"], day.size(), "Ukupno", "Pozivi");
    // Row 6 follows the heads and 5 lines, so it is the first total line, that of EUR. The stored
    // costs add up to 0.605; the narrow tolerance makes sure the rounded lines were summed and not
    // these.
    EXPECT_NEAR(sheet["rows"][6][7]["result"].get<double>(), 0.61, 1e-9);  // 0.11 + 0.00 + 0.50, as the lines show
    // Ready to print: across, as wide as the page, the heads on each page, numbered.
    EXPECT_EQ(sheet["orientation"], "landscape");
    EXPECT_TRUE(sheet["fit_to_page"]);
    EXPECT_EQ(sheet["fit_width"], 1);
    // A height of 0 leaves the number of pages down open: a long list runs on over more pages
    // instead of shrinking to fit one.
    EXPECT_EQ(sheet["fit_height"], 0);
    EXPECT_EQ(sheet["title_rows"], "$1:$1");
    EXPECT_EQ(sheet["header_left"], "Pozivi, 24.12.2026.");
    // &P and &N are the spreadsheet's own codes for the page and the number of pages, filled in
    // when it prints.
    EXPECT_EQ(sheet["header_right"], "stranica &P od &N");

    const json en = Download("/calls.xlsx?from=2026-12-24&to=2026-12-24&lang=en", "en.xlsx");
    ASSERT_FALSE(en.is_discarded());
    const json& english = en["sheets"][0];
    EXPECT_EQ(english["name"], "Calls");
    for (size_t c = 0; c < 9; ++c) EXPECT_EQ(english["rows"][0][c]["value"], kEnglishHeads[c]);
    ExpectTotals(english["rows"], day.size(), "Total", "Calls");
    // Both languages hold real dates and differ in the cell format, so sorting and reckoning work
    // alike in either.
    EXPECT_EQ(english["rows"][1][1]["format"], "yyyy-mm-dd hh:mm:ss");
    EXPECT_EQ(sheet["rows"][1][1]["format"], "d.m.yyyy. hh:mm:ss");
    EXPECT_EQ(english["header_left"], "Calls, 2026-12-24");

    // A period of no calls is a workbook too, its totals nothing.
    const json none = Download("/calls.xlsx?day=2026-12-01&lang=en", "none.xlsx");
    ASSERT_FALSE(none.is_discarded());
    // The heads and one total line. With no lines to add up the total is a plain 0, where a day
    // with calls has a formula.
    ASSERT_EQ(none["sheets"][0]["rows"].size(), 2u);
    EXPECT_EQ(none["sheets"][0]["rows"][1][6]["value"], 0);
}

TEST_F(DeskWorkbook, ARoomsBillHoldsOnlyItsPeriodsCalls) {
    if (const std::string why = NoWorkbook(); !why.empty()) GTEST_SKIP() << why;
    StartHost();
    // Fetched once directly for the header with the file name, since Download gives back just the
    // content.
    auto got = Get("/bill.xlsx?extension=101&from=2026-12-24&to=2026-12-24&lang=hr");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get_header_value("Content-Disposition"), "attachment; filename=\"bill-101-2026-12-24.xlsx\"");
    const json book = Download("/bill.xlsx?extension=101&from=2026-12-24&to=2026-12-24&lang=hr", "bill.xlsx");
    ASSERT_FALSE(book.is_discarded());
    const json& sheet = book["sheets"][0];
    // kCalls[3] is of the same day but from extension 102, so it is not on this bill.
    ExpectLines(sheet["rows"], {&kCalls[1], &kCalls[2], &kCalls[4], &kCalls[5]});
    ExpectTotals(sheet["rows"], 4, "Ukupno", "Pozivi");
    // Row 5 is the first total line after the heads and 4 lines; on a bill it names the extension
    // as well.
    EXPECT_EQ(sheet["rows"][5][3]["value"], "101");
    EXPECT_EQ(sheet["header_left"], "Pozivi, soba 101, 24.12.2026.");

    // A bill needs its room and period; said in the clerk's language.
    got = Get("/bill.xlsx?from=2026-12-24&to=2026-12-24&lang=hr");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 400);
    EXPECT_NE(got->body.find("račun je za jedan lokal"), std::string::npos) << got->body;
    // There is no month 13: a date that cannot be read is refused and not taken as a period
    // without calls.
    got = Get("/calls.xlsx?day=24.13.2026.&lang=en");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 400);
}

// Scripts read the plain CSV's heads and stored files hold them: they stay.
// A spreadsheet's form is for a person: her language.
TEST_F(DeskWorkbook, TheSpreadsheetCsvSpeaksTheClerksLanguageAndThePlainOneStaysAsItWas) {
    StartHost();
    const std::string day = "from=2026-12-24&to=2026-12-24";
    struct Case {
        std::string path;
        const char* head;
        const char* total;  // in the bill's total line
    };
    // The spreadsheet form starts with a UTF-8 byte order mark, separates with semicolons and
    // writes a decimal comma, in English too. The bill's total for 101 is 125 + 60 + 10 + 20 = 215
    // seconds, 3 + 0 + 1 + 1 = 5 pulses and 0.11 + 0.00 EUR. The plain form keeps its English
    // heads and decimal point even with lang=hr.
    for (const Case& c : {
             Case{"/calls.csv?" + day + "&form=spreadsheet&lang=hr",
                  "\xEF\xBB\xBF\"ID\";\"Početak\";\"Primljen\";\"Lokal\";\"Birani broj\";\"Trajanje\";\"Impulsi\";"
                  "\"Iznos\";\"Valuta\"\r\n",
                  nullptr},
             Case{"/calls.csv?" + day + "&form=spreadsheet&lang=en",
                  "\xEF\xBB\xBF\"ID\";\"Started\";\"Received\";\"Extension\";\"Number dialled\";\"Duration\";"
                  "\"Pulses\";\"Cost\";\"Currency\"\r\n",
                  nullptr},
             Case{"/bill.csv?extension=101&" + day + "&form=spreadsheet&lang=hr", "\xEF\xBB\xBF\"ID\";\"Početak\";",
                  ";;;\"101\";\"Ukupno\";215;5;0,11;\"EUR\"\r\n"},
             Case{"/bill.csv?extension=101&" + day + "&form=spreadsheet&lang=en", "\xEF\xBB\xBF\"ID\";\"Started\";",
                  ";;;\"101\";\"Total\";215;5;0,11;\"EUR\"\r\n"},
             Case{"/calls.csv?" + day + "&lang=hr",
                  "id,call_start,received_at,calling_extension,dialled_number,duration_seconds,pulses,cost,currency\r\n",
                  nullptr},
             Case{"/bill.csv?extension=101&" + day + "&lang=hr", "id,call_start,", ",,,\"101\",\"total\",215,5,0.11,"},
         }) {
        auto got = Get(c.path);
        ASSERT_TRUE(got) << c.path;
        EXPECT_EQ(got->status, 200) << c.path;
        // The body must begin with exactly these bytes, so anything ahead of the heads fails the
        // check.
        EXPECT_EQ(got->body.rfind(c.head, 0), 0u) << c.path << "\n" << got->body;
        if (c.total) {
            EXPECT_NE(got->body.find(c.total), std::string::npos) << c.path << "\n" << got->body;
        }
    }
    // Without ?lang= the browser's language, as for the pages.
    auto browser = Get("/calls.csv?" + day + "&form=spreadsheet", {{"Accept-Language", "hr-HR,hr;q=0.9,en;q=0.5"}});
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->body.rfind("\xEF\xBB\xBF\"ID\";\"Početak\";", 0), 0u) << browser->body;
}

// The command line's workbook: the station's file of guests' numbers, 0640 whatever the umask.
TEST_F(DeskWorkbook, ExportAndBillWriteTheWorkbookOnTheCommandLine) {
    if (const std::string why = NoWorkbook(); !why.empty()) GTEST_SKIP() << why;
    // The child inherits the umask. With 0 nothing is masked off, so the mode found below is the
    // one the program itself asked for.
    const mode_t old = umask(0);
    {
        Process exporting({PBXLINK_HOST_PROGRAM, "export", "--database", dir_.Path("host.db"), "--from", "2026-12-24",
                           "--to", "2026-12-24", "--xlsx", "--language", "hr", "--output", dir_.Path("export.xlsx")},
                          dir_.Path("out"), dir_.Path("err"));
        EXPECT_EQ(exporting.Wait(30), 0) << ReadFile(dir_.Path("err"));
    }
    // Put back after the export has ended, as the umask belongs to the whole test program and
    // would affect files made later.
    umask(old);
    struct stat info {};
    ASSERT_EQ(stat(dir_.Path("export.xlsx").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The count goes to the error output, and 5 shows that the call of the 23rd was left out here
    // as well.
    EXPECT_NE(ReadFile(dir_.Path("err")).find("5 call record(s) in the workbook"), std::string::npos);
    std::string error;
    const json book = ReadWorkbook(dir_.Path("export.xlsx"), error);
    ASSERT_FALSE(book.is_discarded()) << error;
    EXPECT_EQ(book["sheets"][0]["rows"][0][1]["value"], "Početak");
    ExpectLines(book["sheets"][0]["rows"], {&kCalls[1], &kCalls[2], &kCalls[3], &kCalls[4], &kCalls[5]});

    // No --language this time: the total is expected in English. Out and err are used again, so
    // what an earlier run wrote must be checked before the next one starts.
    Process bill({PBXLINK_HOST_PROGRAM, "bill", "--database", dir_.Path("host.db"), "--extension", "101", "--from",
                  "2026-12-24", "--to", "2026-12-24", "--xlsx", "--output", dir_.Path("bill.xlsx")},
                 dir_.Path("out"), dir_.Path("err"));
    EXPECT_EQ(bill.Wait(30), 0) << ReadFile(dir_.Path("err"));
    const json billed = ReadWorkbook(dir_.Path("bill.xlsx"), error);
    ASSERT_FALSE(billed.is_discarded()) << error;
    ExpectTotals(billed["sheets"][0]["rows"], 4, "Total", "Calls");

    Process both({PBXLINK_HOST_PROGRAM, "bill", "--database", dir_.Path("host.db"), "--extension", "101", "--month",
                  "2026-12", "--xlsx", "--csv"},
                 dir_.Path("out"), dir_.Path("err"));
    // Two formats at once are a mistake in the command line: exit code 2 and a message, not a
    // silent choice of one.
    EXPECT_EQ(both.Wait(30), 2);
    EXPECT_NE(ReadFile(dir_.Path("err")).find("give --csv or --xlsx, not both"), std::string::npos);
}

}  // namespace
}  // namespace pbxhost::testing
