/*
 * Checks the kept sums of calls by adding up the same periods a second way, straight from the call
 * records. FromTheCalls runs plain SQL over call_records and AsRead goes through
 * SumCallsByRoomAndHour; both write their results as the same text rows, so the two lists can be
 * compared whole. The fixture stores calls through a Store, changes the database behind it with
 * Exec, and after each step compares several periods. The tests cover calls stored, changed and
 * deleted, an upgrade from schema 2, and a total beyond 64 bits.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "store/call_records.h"
#include "store/reader.h"
#include "store/store.h"
#include "support/host_test_support.h"

namespace pbxhost {
namespace {

using testing::Rows;

// The totals of a period as the calls themselves give them: by room and
// currency, then by hour.
std::vector<std::string> FromTheCalls(const std::string& db, const CallFilter& filter) {
    // A call with neither a start nor a time of arrival belongs to no period, not even an
    // unbounded one.
    std::string where = " WHERE coalesce(call_start, received_at) IS NOT NULL";
    if (filter.from) where += " AND coalesce(call_start, received_at) >= '" + *filter.from + "'";
    // The last day counts whole: '~' sorts after the space that follows a date, so '2024-03-15
    // 23:59:59' is below '2024-03-15~' while '2024-03-16 00:00:00' is above it.
    if (filter.to) where += " AND coalesce(call_start, received_at) < '" + *filter.to + "~'";
    // Grouped by the column itself, not by its printed form, so calls without a currency make a
    // group of their own, shown as '-'. A group in which no call has a cost has a NULL sum, also
    // shown as '-'.
    std::vector<std::string> rows = Rows(db,
        "SELECT calling_extension, ifnull(currency, '-'), count(*), sum(duration_seconds), sum(pulses),"
        " ifnull(sum(cost_micros), '-') FROM call_records" + where + " GROUP BY 1, currency ORDER BY 1, currency");
    // Characters 12 and 13 are the hour: '2024-03-15 08:10:00' gives '08', and the cast makes it
    // 8, as std::to_string prints it in AsRead.
    for (const std::string& hour : Rows(db, "SELECT CAST(substr(coalesce(call_start, received_at), 12, 2) AS INTEGER),"
                                            " count(*) FROM call_records" + where + " GROUP BY 1 ORDER BY 1"))
        rows.push_back("hour " + hour);
    return rows;
}

// The same as the desk reads them.
std::vector<std::string> AsRead(Reader& reader, const CallFilter& filter, std::string& error) {
    std::vector<CallSums> sums;
    std::array<int64_t, 24> perHour{};
    // A single row that no real total can equal, so a failed read never passes for an empty
    // period.
    if (!SumCallsByRoomAndHour(reader, filter, sums, perHour, error)) return {"failed"};
    std::vector<std::string> rows;
    for (const CallSums& s : sums)
        rows.push_back(s.extension + "|" + s.currency.value_or("-") + "|" + std::to_string(s.calls) + "|" +
                       std::to_string(s.seconds) + "|" + std::to_string(s.pulses) + "|" +
                       (s.costMicros ? std::to_string(*s.costMicros) : "-"));
    // Hours without calls are left out, since the GROUP BY of FromTheCalls gives no row for them
    // either.
    for (size_t h = 0; h < perHour.size(); ++h)
        if (perHour[h] != 0) rows.push_back("hour " + std::to_string(h) + "|" + std::to_string(perHour[h]));
    return rows;
}

// Both ends are days and both are included; nullopt leaves that end open.
CallFilter Period(std::optional<std::string> from, std::optional<std::string> to) {
    CallFilter f;
    f.from = std::move(from);
    f.to = std::move(to);
    return f;
}

// A fresh database for each test, with the store kept open beside the other connections that Exec,
// Rows and Reader make to the same file.
class CallSumsTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = dir_.Path("host.db");
        store_ = Store::Open(db_, error_);
        ASSERT_TRUE(store_) << error_;
    }
    // Works over a connection of its own, past the Store, so only the triggers in the database can
    // keep the sums in step with what it changes.
    void Exec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Each call gets its own number from the counter, 091 for the first and 0910 for the tenth, so
    // none is a duplicate and SQL can pick one out later. The length differs too: 31 seconds for
    // the first, 32 for the second.
    void Add(std::optional<std::string> start, const std::string& extension, int64_t pulses,
             std::optional<std::string> currency = "EUR", std::optional<std::string> received = "2024-03-20 10:00:00") {
        CallRow call;
        call.callStart = std::move(start);
        call.receivedAt = std::move(received);
        call.callingExtension = extension;
        call.dialledNumber = "09" + std::to_string(++added_);
        call.durationSeconds = 30 + added_;
        call.pulses = pulses;
        // The price is per pulse: 3 pulses at 250000 cost 750000 micros. Without a currency the
        // call keeps neither cost nor currency.
        if (currency) ChargeCall(call, 250000, *currency);
        ASSERT_EQ(store_->AddCall(call, error_), Stored::kNew) << error_;
    }
    // Each period, as the desk reads it and as the calls give it.
    void ExpectTheCallsTotals(const char* when) {
        auto reader = Reader::Open(db_, error_);
        ASSERT_TRUE(reader) << error_;
        // A single day, a whole month, each end left open, all years, and a month whose only call
        // is later deleted.
        for (const CallFilter& f :
             {Period("2024-03-15", "2024-03-15"), Period("2024-03-01", "2024-03-31"), Period("2024-03-16", std::nullopt),
              Period(std::nullopt, "2024-03-15"), Period("0000-01-01", "9999-12-31"), Period("2024-04-01", "2024-04-30")}) {
            const std::string period = f.from.value_or("") + ".." + f.to.value_or("");
            EXPECT_EQ(AsRead(*reader, f, error_), FromTheCalls(db_, f)) << when << ": " << period << " " << error_;
        }
    }

    testing::ScratchDir dir_;
    std::string db_, error_;
    std::unique_ptr<Store> store_;
    int added_ = 0;
};

TEST_F(CallSumsTest, TheDaySumsGiveTheCallsOwnTotalsAsCallsComeChangeAndGo) {
    // Day edges, hours, calls without a start (placed by when they came) or
    // a time at all, without a price, in three currencies.
    Add("2024-03-14 23:59:59", "101", 2);
    Add("2024-03-15 00:00:00", "101", 3);
    Add("2024-03-15 08:10:00", "101", 1, std::nullopt);
    Add("2024-03-15 08:20:00", "102", 4, "USD");
    Add("2024-03-15 23:59:59", "102", 5);
    Add("2024-03-16 00:00:00", "101", 6);
    // Has no start, so it counts on the 15th in hour 17, when it was received.
    Add(std::nullopt, "103", 7, "EUR", "2024-03-15 17:45:00");
    // Has no time at all, so it is in none of the periods until the update below gives it one.
    Add(std::nullopt, "103", 8, "EUR", std::nullopt);
    Add("2024-03-31 23:59:59", "104", 0, "");
    Add("2024-04-01 00:00:00", "104", 9);
    ExpectTheCallsTotals("stored");

    // Whatever else changes the calls keeps the sums with them.
    Exec("UPDATE call_records SET cost_micros = NULL, currency = NULL WHERE dialled_number = '092';"
         "UPDATE call_records SET call_start = '2024-03-16 09:00:00', calling_extension = '105'"
         " WHERE dialled_number = '094';"
         "UPDATE call_records SET received_at = '2024-03-14 06:00:00' WHERE dialled_number = '098';"
         "DELETE FROM call_records WHERE dialled_number IN ('095', '0910');");
    // Of the calls above, 092 lost its price, 094 moved to another day, hour and room, 098 got its
    // first time and so entered the sums, and 095 and 0910 are gone.
    ExpectTheCallsTotals("changed");
    // A group whose last call has gone loses its row instead of staying behind with a count of
    // zero.
    EXPECT_EQ(Rows(db_, "SELECT count(*) FROM call_room_days WHERE calls = 0"), std::vector<std::string>{"0"});
}

TEST_F(CallSumsTest, ADatabaseOfTheLastSchemaGetsTheSumsOfTheCallsItHolds) {
    Add("2024-03-15 08:10:00", "101", 3);
    // As the host before the sums left it: its calls, no sums.
    store_.reset();
    // Version 2 makes the next Store::Open run the upgrade that builds the sums. The rows go in
    // while no trigger exists, so only that upgrade can count them.
    Exec("DROP TRIGGER call_sums_add; DROP TRIGGER call_sums_take; DROP TRIGGER call_sums_change;"
         "DROP TABLE call_room_days; DROP TABLE call_hours; PRAGMA user_version = 2;"
         "INSERT INTO call_records (received_at, call_start, duration_seconds, calling_extension, dialled_number,"
         " pulses, stored_at, cost_micros, currency) VALUES"
         " ('2024-03-15 09:00:00', '2024-03-15 08:59:00', 60, '101', '0921', 2, '2024-03-15', 500000, 'EUR'),"
         " ('2024-03-15 09:00:00', NULL, 60, '102', '0922', 2, '2024-03-15', NULL, NULL),"
         " (NULL, NULL, 60, '102', '0923', 2, '2024-03-15', NULL, NULL),"
         // So dear that a sum of such might overflow: the totals are the calls' own all the same.
         " ('2024-03-31 12:00:00', '2024-03-31 11:00:00', 60, '103', '0924', 2, '2024-03-31', 5000000000000, 'EUR'),"
         " ('2024-03-31 12:00:00', '2024-03-31 11:30:00', 60, '103', '0925', 2, '2024-03-31', 7, 'EUR')");
    store_ = Store::Open(db_, error_);
    ASSERT_TRUE(store_) << error_;
    EXPECT_EQ(Rows(db_, "PRAGMA user_version"), std::vector<std::string>{"3"});
    // One call from Add and five inserted make six; the one without any time is not in the sums,
    // which leaves 5.
    EXPECT_EQ(Rows(db_, "SELECT sum(calls) FROM call_room_days"), std::vector<std::string>{"5"});
    ExpectTheCallsTotals("upgraded");
    // A call stored after the upgrade shows that new calls are added to the sums again.
    Add("2024-03-15 10:00:00", "102", 1);
    ExpectTheCallsTotals("stored after");
}

// Each cost of 9000000000000000000 fits in 64 signed bits, whose largest value is
// 9223372036854775807, but the two together do not.
TEST_F(CallSumsTest, ASumTooLargeIsTheCallsOwnOverflow) {
    // One room's calls of one hour cost more together than a sum can hold.
    Exec("INSERT INTO call_records (received_at, call_start, duration_seconds, calling_extension, dialled_number,"
         " pulses, stored_at, cost_micros, currency) VALUES"
         " (NULL, '2024-03-15 08:00:00', 60, '101', '1', 2, '2024-03-15', 9000000000000000000, 'EUR'),"
         " (NULL, '2024-03-15 08:30:00', 60, '101', '2', 2, '2024-03-15', 9000000000000000000, 'EUR')");
    auto reader = Reader::Open(db_, error_);
    ASSERT_TRUE(reader) << error_;
    EXPECT_EQ(AsRead(*reader, Period("2024-03-01", "2024-03-31"), error_), std::vector<std::string>{"failed"});
    // The text is SQLite's own for an integer sum() that overflows, so the reader hands the error
    // on instead of giving a wrong or rounded total.
    EXPECT_EQ(error_, "integer overflow");
}

}  // namespace
}  // namespace pbxhost
