/*
 * Wraps one libpq session to the central database. Connect opens and prepares it, ClaimStation
 * ties the station's name to its local identity and yields the row id, and Send stores batches
 * under that id. Send turns a batch into COPY text, loads it into temporary tables and inserts
 * from there within one transaction. Temporary tables belong to a session, so Drop forgets them
 * together with the connection. Errors of the session pass through Message, which makes them a
 * single line with the password masked.
 */
#include "central/central_link.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pbxhost {
namespace {

// Used both as the insert's target list and as its select list, so the two cannot drift apart. The
// names have to exist in call_records and in incoming_calls alike.
constexpr char kCallColumns[] =
    "station_id, record_id, call_start, received_at, calling_extension, dialled_number, duration_seconds, pulses,"
    " cost, currency";
constexpr char kWakeUpColumns[] =
    "station_id, record_id, received_at, code, extension, wake_up_date, wake_up_at, status";

// The batch arrives by COPY into tables of the session's own and goes on by
// one insert each, in the outbox's order.
constexpr char kTempTables[] =
    "CREATE TEMP TABLE IF NOT EXISTS incoming_calls (seq integer, station_id integer, record_id bigint,"
    " call_start timestamp, received_at timestamp, calling_extension text, dialled_number text,"
    " duration_seconds bigint, pulses bigint, cost numeric, currency text) ON COMMIT DELETE ROWS;"
    "CREATE TEMP TABLE IF NOT EXISTS incoming_wake_ups (seq integer, station_id integer, record_id bigint,"
    " received_at timestamp, code text, extension text, wake_up_date date, wake_up_at text, status text)"
    " ON COMMIT DELETE ROWS";

// Writes one value in COPY's text format, where a tab ends a column, a newline ends a row and a
// backslash starts an escape. A raw tab in a dialled number would shift the columns after it. The
// callers add the separators themselves.
void Field(std::string& out, const std::string& text) {
    for (char c : ValidUtf8(text)) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
}

// \N is COPY's mark for NULL. A real text of those two characters has its backslash doubled by the
// other overload, so the two stay distinct, and an empty string stays an empty string.
void Field(std::string& out, const std::optional<std::string>& text) {
    if (text) Field(out, *text);
    else out += "\\N";
}

void Number(std::string& out, int64_t value) { out += std::to_string(value); }

// Millionths as an exact decimal.
std::string Micros(int64_t micros) {
    const bool negative = micros < 0;
    // The negation is done unsigned because the lowest int64_t has no positive counterpart.
    // -1500000 gives magnitude 1500000 and the text "-1.500000"; %06 keeps the leading zeros, so
    // 50 becomes "0.000050".
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(micros) : static_cast<uint64_t>(micros);
    char text[48];
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%06" PRIu64, negative ? "-" : "", magnitude / 1000000,
                  magnitude % 1000000);
    return text;
}

}  // namespace

// Checks one sequence at a time from its lead byte and copies it only when it is complete and well
// formed.
std::string ValidUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c == 0) {
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte gives the length. Length 0 marks a byte that cannot start a character: a
        // stray continuation byte, 0xC0 and 0xC1, which could only begin overlong forms, and 0xF5
        // upwards, beyond U+10FFFF.
        size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        // A sequence cut off by the end of the text fails here, before the loop below could read
        // past it.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
        // After 0xE0 a second byte under 0xA0 would be an overlong form; after 0xED one over 0x9F
        // would be a UTF-16 surrogate. PostgreSQL refuses both.
        if (ok && len == 3) ok = !(c == 0xE0 && s[i + 1] < 0xA0) && !(c == 0xED && s[i + 1] > 0x9F);
        // The same for four bytes: 0xF0 with less than 0x90 is overlong, and 0xF4 with more than
        // 0x8F lies past U+10FFFF.
        if (ok && len == 4) ok = !(c == 0xF0 && s[i + 1] < 0x90) && !(c == 0xF4 && s[i + 1] > 0x8F);
        if (!ok) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a good character right behind a broken lead byte
            // survives: 0xE2 followed by "A" gives U+FFFD and then "A".
            ++i;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

// Only parses and opens no connection, so it can check settings while the server is away.
std::string ParseConninfo(const std::string& conninfo, bool& hasPassword) {
    hasPassword = false;
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &message);
    if (options == nullptr) {
        std::string text = message ? message : "out of memory";
        PQfreemem(message);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        // An empty return means success, so a failure without a text needs words of its own.
        return text.empty() ? "not a connection string" : text;
    }
    // libpq lists the keywords it knows, set or not, up to one with a null keyword; unset ones
    // have a null val. An empty password counts as none.
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
        if (std::string(o->keyword) == "password" && o->val != nullptr && o->val[0] != '\0') hasPassword = true;
    PQconninfoFree(options);
    return "";
}

CentralLink::CentralLink(std::string conninfo, std::string password)
    : conninfo_(std::move(conninfo)), password_(std::move(password)) {}

CentralLink::~CentralLink() { Drop(); }

// May be called repeatedly. PQfinish is due for a failed connection too, since libpq allocates the
// object either way.
void CentralLink::Drop() {
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
    tempTables_ = false;
}

// PQstatus reports what libpq last noticed and asks nothing of the server, so a connection that
// broke while idle still counts as connected until a command fails on it.
bool CentralLink::connected() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

std::string CentralLink::Message(const char* text) const {
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    // libpq does not echo a password; this makes sure of it.
    if (!password_.empty()) {
        for (size_t at; (at = message.find(password_)) != std::string::npos;) message.replace(at, password_.size(), "***");
    }
    std::string oneLine;
    for (char c : message) {
        // libpq's messages often have several lines. Line breaks and tabs become blanks and runs
        // of blanks shrink to one, so "ERROR:  x\nDETAIL:  y" reads "ERROR: x DETAIL: y".
        if (c == '\n' || c == '\t') c = ' ';
        if (c != ' ' || oneLine.empty() || oneLine.back() != ' ') oneLine += c;
    }
    message = oneLine;
    return message.empty() ? "no answer from the server" : message;
}

// Earlier keywords are defaults that the expanded connection string
// overrides; the password comes last, so the file's wins.
bool CentralLink::Connect(std::string& error) {
    Drop();
    std::vector<const char*> keys{"connect_timeout", "application_name", "dbname"};
    std::vector<const char*> values{"5", "pbxlink-host", conninfo_.c_str()};
    if (!password_.empty()) {
        keys.push_back("password");
        values.push_back(password_.c_str());
    }
    // libpq finds the end of both arrays by the null keyword.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The final 1 lets libpq expand dbname as a whole connection string or URI.
    conn_ = PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
        // The text belongs to the connection, so it is copied before Drop frees it.
        error = Message(conn_ ? PQerrorMessage(conn_) : "out of memory");
        Drop();
        return false;
    }
    // UTF8 matches what ValidUtf8 lets through, and the warning level keeps notices, such as those
    // of IF NOT EXISTS, from being printed on stderr by libpq.
    return Exec("SET client_encoding = 'UTF8'; SET TIME ZONE 'UTC'; SET client_min_messages = warning", error);
}

// Opens its own short probe and leaves conn_ alone. A server that is up but still refuses
// connections, as during its start, counts as not answering.
bool CentralLink::ServerAnswers() const {
    std::vector<const char*> keys{"connect_timeout", "dbname", nullptr};
    std::vector<const char*> values{"2", conninfo_.c_str(), nullptr};
    return PQpingParams(keys.data(), values.data(), 1) == PQPING_OK;
}

// sql may hold several statements; PQexec stops at the first that fails and returns that result,
// otherwise the last one. Rows are accepted but thrown away. A null result carries no text, so the
// message then comes from the connection.
bool CentralLink::Exec(const char* sql, std::string& error) {
    if (conn_ == nullptr) {
        error = "not connected";
        return false;
    }
    PGresult* result = PQexec(conn_, sql);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) error = Message(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    PQclear(result);
    return ok;
}

bool CentralLink::Run(const std::string& sql, std::string& error) { return Exec(sql.c_str(), error); }

// Needs an open connection and a COPY ... FROM STDIN statement. rows holds complete lines in the
// format that Field writes.
bool CentralLink::Copy(const char* sql, const std::string& rows, std::string& error) {
    PGresult* result = PQexec(conn_, sql);
    const bool started = result && PQresultStatus(result) == PGRES_COPY_IN;
    if (!started) error = Message(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    PQclear(result);
    if (!started) return false;
    bool ok = true;
    // PQputCopyData takes its length as an int, so the text goes in pieces of 1 MiB. A piece may
    // end in the middle of a row, because the server reads one stream of bytes.
    constexpr size_t kPiece = 1 << 20;
    for (size_t at = 0; ok && at < rows.size(); at += kPiece) {
        const size_t n = std::min(kPiece, rows.size() - at);
        ok = PQputCopyData(conn_, rows.data() + at, static_cast<int>(n)) == 1;
    }
    // The call stands before && ok so that the COPY is ended even after a failed piece.
    ok = PQputCopyEnd(conn_, nullptr) == 1 && ok;
    bool finished = true;
    // libpq takes no new command until PQgetResult has returned null, so the results are read to
    // the end even after an error; the first error's text is kept.
    while ((result = PQgetResult(conn_)) != nullptr) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK) {
            if (finished) error = Message(PQresultErrorMessage(result));
            finished = false;
        }
        PQclear(result);
    }
    if (ok && finished) return true;
    if (error.empty()) error = Message(PQerrorMessage(conn_));
    return false;
}

// The condition and the claim are one UPDATE, so of two stations claiming the same free name at
// once only one gets the row. A station with the same localId matches again on each reconnect, and
// coalesce keeps its original first_seen.
Claim CentralLink::ClaimStation(const std::string& name, const std::string& localId, int64_t& stationId,
                                std::string& error) {
    const char* params[] = {name.c_str(), localId.c_str()};
    PGresult* result = PQexecParams(conn_,
        "UPDATE pbxlink.stations SET local_id = $2, first_seen = coalesce(first_seen, now()), last_seen = now()"
        " WHERE name = $1 AND (local_id IS NULL OR local_id = $2) RETURNING id",
        2, nullptr, params, nullptr, nullptr, 0);
    if (result == nullptr || PQresultStatus(result) != PGRES_TUPLES_OK) {
        error = Message(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
        PQclear(result);
        return Claim::kFailed;
    }
    if (PQntuples(result) == 1) {
        stationId = std::strtoll(PQgetvalue(result, 0, 0), nullptr, 10);
        PQclear(result);
        return Claim::kClaimed;
    }
    PQclear(result);
    // The answer is a refusal whichever way this goes; the lookup only chooses between the two
    // explanations. It passes one parameter, so just the name is taken from params.
    result = PQexecParams(conn_, "SELECT local_id IS NOT NULL FROM pbxlink.stations WHERE name = $1", 1, nullptr,
                          params, nullptr, nullptr, 0);
    if (result == nullptr || PQresultStatus(result) != PGRES_TUPLES_OK) {
        error = Message(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
        PQclear(result);
        return Claim::kFailed;
    }
    const bool taken = PQntuples(result) == 1;
    PQclear(result);
    const char* user = PQuser(conn_);
    error = taken ? "the station name '" + ValidUtf8(name) +
                        "' is already used by another station in the central database (another local identity); "
                        "this station's records wait"
                  : "the central database has no station '" + ValidUtf8(name) + "' that the role '" +
                        (user ? user : "") + "' may write for";
    return Claim::kRefused;
}

bool CentralLink::Send(const OutboxBatch& batch, int64_t stationId, std::string& error) {
    if (!connected()) {
        error = "not connected";
        return false;
    }
    // Made before BEGIN, so a ROLLBACK of the batch does not take the tables away again. ON COMMIT
    // DELETE ROWS empties them between batches.
    if (!tempTables_ && !Exec(kTempTables, error)) return false;
    tempTables_ = true;
    const std::string station = std::to_string(stationId);
    std::string calls, wakeUps;
    // Numbering runs on from the calls into the wake-ups: after three calls the first wake-up gets
    // 4. Only the order within each table matters to the inserts.
    int seq = 0;
    for (const CallRow& c : batch.calls) {
        // The COPY statements name no columns, so the fields here have to follow the order of
        // incoming_calls exactly.
        Number(calls, ++seq), calls += '\t', calls += station, calls += '\t';
        Number(calls, c.id), calls += '\t';
        Field(calls, c.callStart), calls += '\t';
        Field(calls, c.receivedAt), calls += '\t';
        Field(calls, c.callingExtension), calls += '\t';
        Field(calls, c.dialledNumber), calls += '\t';
        Number(calls, c.durationSeconds), calls += '\t';
        Number(calls, c.pulses), calls += '\t';
        Field(calls, c.costMicros ? std::optional<std::string>(Micros(*c.costMicros)) : std::nullopt), calls += '\t';
        // A currency without a cost is sent as NULL, so the two columns are filled together or not
        // at all.
        Field(calls, c.costMicros ? c.currency : std::nullopt), calls += '\n';
    }
    for (const OutboxWakeUp& w : batch.wakeUps) {
        Number(wakeUps, ++seq), wakeUps += '\t', wakeUps += station, wakeUps += '\t';
        Number(wakeUps, w.id), wakeUps += '\t';
        Field(wakeUps, w.receivedAt), wakeUps += '\t';
        Field(wakeUps, w.code), wakeUps += '\t';
        Field(wakeUps, w.extension), wakeUps += '\t';
        Field(wakeUps, w.wakeUpDate), wakeUps += '\t';
        Field(wakeUps, w.wakeUpAt), wakeUps += '\t';
        Field(wakeUps, w.status), wakeUps += '\n';
    }
    const std::string insertCalls = std::string("INSERT INTO pbxlink.call_records (") + kCallColumns + ") SELECT " +
                                    kCallColumns + " FROM incoming_calls ORDER BY seq ON CONFLICT DO NOTHING";
    const std::string insertWakeUps = std::string("INSERT INTO pbxlink.wake_up_reports (") + kWakeUpColumns +
                                      ") SELECT " + kWakeUpColumns +
                                      " FROM incoming_wake_ups ORDER BY seq ON CONFLICT DO NOTHING";
    // The first failure makes ok false and skips the steps after it. An empty list skips its COPY
    // and insert, while last_seen is updated in the same transaction in either case.
    bool ok = Exec("BEGIN", error);
    ok = ok && (calls.empty() || (Copy("COPY incoming_calls FROM STDIN", calls, error) &&
                                  Exec(insertCalls.c_str(), error)));
    ok = ok && (wakeUps.empty() || (Copy("COPY incoming_wake_ups FROM STDIN", wakeUps, error) &&
                                    Exec(insertWakeUps.c_str(), error)));
    const std::string seen = "UPDATE pbxlink.stations SET last_seen = now() WHERE id = " + station;
    ok = ok && Exec(seen.c_str(), error);
    if (ok && Exec("COMMIT", error)) return true;
    // A refusal leaves the connection for the next try; a lost one goes.
    // After a COMMIT whose answer was lost nobody knows whether it took:
    // the batch goes again, and what took is not stored twice.
    std::string ignored;
    // The ROLLBACK's own error goes to ignored so that the caller still sees the first cause.
    // After Drop, connected() is false, which the forwarder takes as a lost server.
    if (PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) == PQTRANS_UNKNOWN ||
        !Exec("ROLLBACK", ignored))
        Drop();
    return false;
}

}  // namespace pbxhost
