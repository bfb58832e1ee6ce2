/*
 * Plays a session against a database with a storage fault armed, plays on without it, and checks
 * that the runs together lost and doubled nothing. RunPass drives this: an optional clean run puts
 * earlier records in the database, the faulted run follows, and the mended run gets the orders
 * that were refused. CheckDatabase then holds the rows against the ledgers the models kept, using
 * text keys cut from the report bodies in the form its queries produce. Each finding is a line in
 * the outcome's wrong list, which stays empty when the pass holds.
 */
#include "reliability/storage_sessions.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "virtual_wall_clock.h"

namespace storagesweep {
namespace {

namespace faults = storage_faults;
using simtest::UseVirtualClock;

// Strips spaces only. " 101 " has its first other character at 1 and its last at 3, so three
// characters are kept; text with nothing but spaces gives an empty string.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

pbxsim::SimSettings SettingsFor(const StorageSession& session, int calls, uint64_t seed) {
    pbxsim::SimSettings s;
    s.exchangeType = session.exchangeType;
    s.callsAtStart = calls;
    s.seed = seed;
    s.wakeUpReportsAtOnce = true;
    s.wakeUpCodes = {"40", "41", "42"};
    // The exchange keeps a refused report for as long as it takes.
    s.maxResends = 1000;
    return s;
}

// Reports as the database holds them and as the exchange sent them.
std::string CallKey(const std::string& body, bool cil2) {
    // The fields are cut from behind the first 7 characters, and the longest one ends at 33 + 24 =
    // 57, so a shorter body would put a cut out of range. It gets a key that shows up as a
    // mismatch instead.
    if (body.size() < 7 + 57) return "(short body) " + body;
    const std::string payload = body.substr(7);
    // The number goes through stoi to lose its leading zeros: "0012" becomes "12", as the pulses
    // must read in the query for the keys to match.
    return Trim(payload.substr(12, 4)) + "|" + std::to_string(std::stoi(payload.substr(23, 4))) + "|" +
           Trim(payload.substr(33, cil2 ? 21 : 24));
}

std::string WakeUpKey(const std::string& body) {
    // The last character used is at 85 of the payload, hence 86. The key reads like
    // "40|101|06:30|" and a status character; the query takes the same "06:30" from character 12
    // of a time such as 2024-03-15T06:30:00.
    if (body.size() < 7 + 86) return "(short body) " + body;
    const std::string payload = body.substr(7);
    return body.substr(0, 2) + "|" + Trim(payload.substr(12, 4)) + "|" + payload.substr(80, 2) + ":" +
           payload.substr(82, 2) + "|" + payload.substr(85, 1);
}

std::vector<std::string> Column(sqlite3* db, const char* sql) {
    std::vector<std::string> values;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        // The failure is returned as a value, so that it turns up in the comparison and is not
        // taken for an empty table.
        values.push_back(std::string("(query failed: ") + sqlite3_errmsg(db) + ")");
        return values;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        values.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(statement);
    return values;
}

// How often the exchange took the order.
int TimesTaken(const pbxsim::Ledger& ledger, const std::string& order) {
    char kind[16] = {}, extension[16] = {}, detail[16] = {};
    // An order that is not three words gives -1, which the caller's range of 1 to 2 rejects.
    if (std::sscanf(order.c_str(), "%15s %15s %15s", kind, extension, detail) != 3) return -1;
    int taken = 0;
    for (const pbxsim::CommandEntry& c : ledger.commands) {
        // A command the exchange did not acknowledge does not count as taken.
        if (!c.acknowledged || c.extension != extension) continue;
        const std::string k = kind;
        char clock[8];
        // Times are compared as text with two digits each: hour 6 and minute 30 give "06:30", so
        // an order written with "6:30" would never match.
        std::snprintf(clock, sizeof clock, "%02d:%02d", c.wakeHour, c.wakeMinute);
        const bool same = (k == "class" && c.kind == pbxsim::CommandKind::kClass && c.classCode == detail) ||
                          (k == "wake" && c.kind == pbxsim::CommandKind::kWakeUpSet && clock == std::string(detail)) ||
                          (k == "cancel" && c.kind == pbxsim::CommandKind::kWakeUpCancel && clock == std::string(detail));
        if (same) ++taken;
    }
    return taken;
}

std::string Show(const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& v : values) text += (text.empty() ? "" : ", ") + v;
    return "[" + text + "]";
}

// What the operator was told, run by run.
bool Told(const StationOutcome& outcome, const std::string& words) {
    return outcome.err.find(words) != std::string::npos;
}

void CheckDatabase(const std::string& database, const std::vector<const pbxsim::Ledger*>& ledgers,
                   const StorageSession& session, std::vector<std::string>& wrong) {
    const bool cil2 = session.exchangeType == "CIL2";
    // Two calls can give the same key and each needs its row, so calls are kept as a multiset.
    // Wake-up reports are a set: a key acknowledged more than once still asks for exactly one row.
    std::multiset<std::string> callsSeen;
    std::set<std::string> wakeUpsSeen;
    for (const pbxsim::Ledger* ledger : ledgers) {
        for (const pbxsim::ReportEntry& r : ledger->reports) {
            if (r.outcome != pbxsim::ReportOutcome::kAcknowledged) {
                if (r.code == "00" || r.code == "40" || r.code == "41" || r.code == "42")
                    wrong.push_back("report #" + std::to_string(r.id) + " (" + r.code + ") never acknowledged");
                // Left out of the expected keys, so a row stored for a report that was never
                // acknowledged counts as extra.
                continue;
            }
            if (r.code == "00") callsSeen.insert(CallKey(r.body, cil2));
            if (r.code == "40" || r.code == "41" || r.code == "42") wakeUpsSeen.insert(WakeUpKey(r.body));
        }
    }

    sqlite3* db = nullptr;
    // This connection goes through the shim too, as the default VFS, so the faults must be
    // disarmed by now.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        wrong.push_back("the database cannot be opened");
        sqlite3_close(db);
        return;
    }
    const auto integrity = Column(db, "PRAGMA integrity_check");
    if (integrity != std::vector<std::string>{"ok"}) wrong.push_back("integrity_check: " + Show(integrity));

    const auto calls = Column(db, "SELECT calling_extension || '|' || pulses || '|' || dialled_number FROM call_records");
    const std::multiset<std::string> callsStored(calls.begin(), calls.end());
    if (callsStored != callsSeen) {
        // Both multisets are sorted, as set_difference needs, and it respects repeats: a key seen
        // once and stored twice leaves one copy in extra.
        std::vector<std::string> missing, extra;
        std::set_difference(callsSeen.begin(), callsSeen.end(), callsStored.begin(), callsStored.end(),
                            std::back_inserter(missing));
        std::set_difference(callsStored.begin(), callsStored.end(), callsSeen.begin(), callsSeen.end(),
                            std::back_inserter(extra));
        if (!missing.empty()) wrong.push_back("acknowledged call records missing: " + Show(missing));
        if (!extra.empty()) wrong.push_back("call records stored twice or never acknowledged: " + Show(extra));
    }
    const auto wakeUps = Column(db,
        "SELECT code || '|' || trim(extension) || '|' || substr(wake_up_at, 12, 5) || '|' || status FROM wake_up_reports");
    const std::multiset<std::string> wakeUpsStored(wakeUps.begin(), wakeUps.end());
    for (const std::string& key : wakeUpsSeen)
        if (wakeUpsStored.count(key) != 1)
            wrong.push_back("acknowledged wake-up report " + key + " stored " + std::to_string(wakeUpsStored.count(key)) +
                            " times");
    // The loop above looks only at acknowledged keys; comparing the sizes also finds rows whose
    // key no exchange acknowledged.
    if (wakeUpsStored.size() != wakeUpsSeen.size())
        wrong.push_back("wake-up reports stored: " + Show(wakeUps) + ", acknowledged: " +
                        Show(std::vector<std::string>(wakeUpsSeen.begin(), wakeUpsSeen.end())));

    // A row reads like "wake 101 06:30 done". Cutting at the last space gives back the order as it
    // was queued, and the state after it.
    const auto orders = Column(db,
        "SELECT kind || ' ' || extension || ' ' || coalesce(class_code, wake_up_time) || ' ' || state FROM commands");
    std::map<std::string, int> rows;
    for (const std::string& row : orders) {
        const std::string order = row.substr(0, row.rfind(' '));
        ++rows[order];
        if (row.substr(row.rfind(' ') + 1) != "done") wrong.push_back("order left " + row);
    }
    for (const std::string& order : session.orders) {
        // One row exactly: an order refused in the faulted run and queued again must not end up
        // with two. A missing order reads as 0 here.
        if (rows[order] != 1) wrong.push_back("order '" + order + "' has " + std::to_string(rows[order]) + " rows");
        int taken = 0;
        for (const pbxsim::Ledger* ledger : ledgers) taken += TimesTaken(*ledger, order);
        // Once, or once more when the store could not record how it went.
        if (taken < 1 || taken > 2)
            wrong.push_back("order '" + order + "' taken by the exchange " + std::to_string(taken) + " times");
    }
    sqlite3_close(db);
}

}  // namespace

// The orders are compared as text with the database and the ledgers, so they keep to three words,
// single spaces and two-digit hours.
const std::vector<StorageSession>& StorageSessions() {
    static const std::vector<StorageSession> sessions = [] {
        std::vector<StorageSession> s(4);
        s[0].name = "call records";
        s[0].calls = 3;
        s[1].name = "orders";
        s[1].orders = {"wake 101 06:30", "class 102 5", "cancel 101 06:30"};
        s[2].name = "calls and orders, CIL2";
        s[2].exchangeType = "CIL2";
        s[2].calls = 2;
        s[2].orders = {"wake 103 07:15", "class 104 0"};
        s[3].name = "an existing database";
        s[3].callsBefore = 2;
        s[3].calls = 2;
        s[3].orders = {"wake 102 05:45"};
        return s;
    }();
    return sessions;
}

// Knows the primary codes only; an extended one such as SQLITE_IOERR_READ gives "?".
const char* CodeName(int code) {
    switch (code) {
        case SQLITE_FULL: return "FULL";
        case SQLITE_BUSY: return "BUSY";
        case SQLITE_IOERR: return "IOERR";
    }
    return "?";
}

SweepOutcome RunPass(const StorageSession& session, const faults::Plan& plan, const std::string& directory) {
    SweepOutcome result;
    const std::string database = directory + "/host.db";
    // The log and its shared memory file go with the database, or SQLite could meet a log left by
    // an earlier pass beside a new file. A file that is not there is no error.
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((database + suffix).c_str());

    pbxtest::VirtualPlatform platform;
    platform.SetClock(2024, 3, 15, 6, 25, 0);
    std::vector<const pbxsim::Ledger*> ledgers;

    // Declared outside the block because ledgers keeps a pointer into this model until
    // CheckDatabase is done.
    std::unique_ptr<pbxsim::ExchangeModel> before;
    if (session.callsBefore > 0) {
        before = std::make_unique<pbxsim::ExchangeModel>(SettingsFor(session, session.callsBefore, 7));
        UseVirtualClock(*before, platform);
        const StationOutcome setup = RunStation(StationPlan{database, {}}, *before, platform);
        if (setup.status != 0) result.wrong.push_back("the clean run before the session failed: " + setup.err);
        ledgers.push_back(&before->ledger());
    }

    pbxsim::ExchangeModel model(SettingsFor(session, session.calls, 1));
    UseVirtualClock(model, platform);
    ledgers.push_back(&model.ledger());

    // Arm comes before RunStation opens its connections, so that they go through the shim, and it
    // zeroes the counts, so that the Nth operation is counted from the start of this run.
    faults::Arm(plan);
    result.faulted = RunStation(StationPlan{database, session.orders}, model, platform);
    result.operations = faults::Operations();
    result.full = faults::Counted(SQLITE_FULL);
    result.busy = faults::Counted(SQLITE_BUSY);
    result.io = faults::Counted(SQLITE_IOERR);
    result.injected = faults::Injected();
    // A plan with fromThereOn would otherwise go on failing operations in the mended run.
    faults::Disarm();
    // The same model and clock carry on, so reports still unacknowledged can be delivered now.
    // Only refused orders are queued again; the others are already in the database.
    result.mended = RunStation(StationPlan{database, result.faulted.ordersRefused}, model, platform);

    std::vector<std::string>& wrong = result.wrong;
    const StationOutcome& faulted = result.faulted;
    // A fault SQLite rides out (a lock taken at the next try, a checkpoint
    // left for later) reaches no one; one that reaches the host is told. A
    // lock that stays taken through all of SQLite's retries while it opens
    // the log is a "locking protocol" error in its words.
    const bool told = Told(faulted, sqlite3_errstr(plan.code)) ||
                      (plan.code == SQLITE_BUSY && Told(faulted, sqlite3_errstr(SQLITE_PROTOCOL)));
    // A fault with an empty stderr passes as ridden out. Once there is any message, SQLite's own
    // words for the code must be among them.
    if (result.injected > 0 && !faulted.err.empty() && !told)
        wrong.push_back(std::string("the operator was not told of the failure (\"") + sqlite3_errstr(plan.code) +
                        "\"); stderr:\n" + faulted.err);
    // A plan whose count is never reached, or whose at is 0, injects nothing and is held to an
    // empty stderr.
    if (result.injected == 0 && !faulted.err.empty()) wrong.push_back("messages without a fault:\n" + faulted.err);
    if (faulted.status == 3 && !Told(faulted, "NOT STORED")) wrong.push_back("status 3 without NOT STORED");
    if (faulted.limitReached) wrong.push_back("the faulted run never settled");
    if (result.mended.status != 0 || !result.mended.err.empty() || result.mended.limitReached)
        wrong.push_back("the run after the fault did not end clean (status " + std::to_string(result.mended.status) +
                        "):\n" + result.mended.err);
    // Checked only after the mended run, since the ledgers and the database agree only once what
    // the fault held up has been delivered.
    CheckDatabase(database, ledgers, session, wrong);
    return result;
}

}  // namespace storagesweep
