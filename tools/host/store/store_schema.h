// The host's database. Times are local, "YYYY-MM-DD HH:MM:SS"; NULL where
// the exchange sent a date that does not exist. Texts are UTF-8. Money is a
// whole number of millionths of the currency (cost_micros), NULL when no
// pulse price was set.
#pragma once

namespace pbxhost {

inline constexpr int kSchemaVersion = 3;

// The time a call is placed by, and so the day it belongs to: when it
// started, or when it was received where the exchange sent a start that
// does not exist. Queries of calls by time spell it exactly as the index
// call_records_by_time does, or SQLite cannot use the index.
#define PBXHOST_CALL_TIME "coalesce(call_start, received_at)"
inline constexpr char kCallTime[] = PBXHOST_CALL_TIME;

// An order still to be sent or answered. Queries of open orders spell it
// exactly as the index commands_open does.
#define PBXHOST_OPEN_ORDER "state IN ('queued', 'sending')"

// A call record in, unless it is there already. ?9 is when it was stored;
// NULL: now (only an import gives its own).
inline constexpr char kInsertCall[] =
    "INSERT INTO call_records (received_at, call_start, duration_seconds, calling_extension, dialled_number,"
    " pulses, stored_at, cost_micros, currency)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, coalesce(?9, strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime')), ?7, ?8)"
    " ON CONFLICT (call_start, calling_extension, duration_seconds, pulses, dialled_number) DO NOTHING";

// The day a call is summed under: its time cut after the 11th character (the
// day and the one after it), so that a bound of at most 10 characters
// compares with it as with the whole time.
#define PBXHOST_SUM_DAY(row) "substr(coalesce(" row ".call_start, " row ".received_at), 1, 11)"
#define PBXHOST_SUM_HOUR(row) "CAST(substr(coalesce(" row ".call_start, " row ".received_at), 12, 2) AS INTEGER)"
// A call added to its day's rows, made where there were none.
#define PBXHOST_SUM_ADD(row) \
  "INSERT INTO call_room_days SELECT " PBXHOST_SUM_DAY(row) ", " row ".calling_extension, " row ".currency IS NOT NULL," \
  " ifnull(" row ".currency, ''), 1, " row ".duration_seconds, " row ".pulses, " row ".cost_micros IS NOT NULL," \
  " ifnull(" row ".cost_micros, 0) WHERE " PBXHOST_SUM_DAY(row) " IS NOT NULL" \
  " ON CONFLICT (day, calling_extension, priced, currency) DO UPDATE SET calls = calls + 1," \
  " seconds = seconds + excluded.seconds, pulses = pulses + excluded.pulses, costed = costed + excluded.costed," \
  " cost_micros = cost_micros + excluded.cost_micros;\n" \
  "INSERT INTO call_hours SELECT " PBXHOST_SUM_DAY(row) ", " PBXHOST_SUM_HOUR(row) ", 1" \
  " WHERE " PBXHOST_SUM_DAY(row) " IS NOT NULL ON CONFLICT (day, hour) DO UPDATE SET calls = calls + 1;\n"
// A call taken out of its day's rows; a row whose last call it was goes.
#define PBXHOST_SUM_TAKE(row) \
  "UPDATE call_room_days SET calls = calls - 1, seconds = seconds - " row ".duration_seconds," \
  " pulses = pulses - " row ".pulses, costed = costed - (" row ".cost_micros IS NOT NULL)," \
  " cost_micros = cost_micros - ifnull(" row ".cost_micros, 0)" \
  " WHERE day = " PBXHOST_SUM_DAY(row) " AND calling_extension = " row ".calling_extension" \
  " AND priced = (" row ".currency IS NOT NULL) AND currency = ifnull(" row ".currency, '');\n" \
  "DELETE FROM call_room_days WHERE day = " PBXHOST_SUM_DAY(row) " AND calling_extension = " row ".calling_extension" \
  " AND priced = (" row ".currency IS NOT NULL) AND currency = ifnull(" row ".currency, '') AND calls = 0;\n" \
  "UPDATE call_hours SET calls = calls - 1 WHERE day = " PBXHOST_SUM_DAY(row) " AND hour = " PBXHOST_SUM_HOUR(row) ";\n" \
  "DELETE FROM call_hours WHERE day = " PBXHOST_SUM_DAY(row) " AND hour = " PBXHOST_SUM_HOUR(row) " AND calls = 0;\n"

inline constexpr char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS call_records (
  id                INTEGER PRIMARY KEY,
  received_at       TEXT,
  call_start        TEXT,
  duration_seconds  INTEGER NOT NULL,
  calling_extension TEXT NOT NULL,
  dialled_number    TEXT NOT NULL,
  pulses            INTEGER NOT NULL,
  stored_at         TEXT NOT NULL,
  cost_micros       INTEGER,
  currency          TEXT
);
-- One extension cannot make two calls of the same length that start in the
-- same second: a second copy is the exchange sending a record again.
CREATE UNIQUE INDEX IF NOT EXISTS call_records_once
  ON call_records (call_start, calling_extension, duration_seconds, pulses, dialled_number);
CREATE INDEX IF NOT EXISTS call_records_by_time
  ON call_records ()sql" PBXHOST_CALL_TIME R"sql();
-- A room's calls of a period: its page, its bill, the API for one extension.
CREATE INDEX IF NOT EXISTS call_records_by_room
  ON call_records (calling_extension, )sql" PBXHOST_CALL_TIME R"sql();

-- The calls of each day summed per room and currency, and counted per hour,
-- so that a month's totals read some thousands of rows and not every call.
-- The triggers keep them with every change of the calls, whoever makes it.
-- A call without a time is in no day. currency is '' and priced 0 for calls
-- without one; costed counts the calls with a cost.
CREATE TABLE IF NOT EXISTS call_room_days (
  day               TEXT NOT NULL,
  calling_extension TEXT NOT NULL,
  priced            INTEGER NOT NULL,
  currency          TEXT NOT NULL,
  calls             INTEGER NOT NULL,
  seconds           INTEGER NOT NULL,
  pulses            INTEGER NOT NULL,
  costed            INTEGER NOT NULL,
  cost_micros       INTEGER NOT NULL,
  PRIMARY KEY (day, calling_extension, priced, currency)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS call_hours (
  day   TEXT NOT NULL,
  hour  INTEGER NOT NULL,
  calls INTEGER NOT NULL,
  PRIMARY KEY (day, hour)
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS call_sums_add AFTER INSERT ON call_records BEGIN
)sql" PBXHOST_SUM_ADD("new") R"sql(END;
CREATE TRIGGER IF NOT EXISTS call_sums_take AFTER DELETE ON call_records BEGIN
)sql" PBXHOST_SUM_TAKE("old") R"sql(END;
CREATE TRIGGER IF NOT EXISTS call_sums_change AFTER UPDATE OF
  call_start, received_at, calling_extension, duration_seconds, pulses, cost_micros, currency
  ON call_records BEGIN
)sql" PBXHOST_SUM_TAKE("old") PBXHOST_SUM_ADD("new") R"sql(END;

CREATE TABLE IF NOT EXISTS wake_up_reports (
  id           INTEGER PRIMARY KEY,
  received_at  TEXT,
  code         TEXT NOT NULL,
  extension    TEXT NOT NULL,
  wake_up_date TEXT,
  wake_up_at   TEXT,
  status       TEXT NOT NULL,
  stored_at    TEXT NOT NULL
);

-- The exchange sends a report again when it missed the ACK: the same code,
-- extension, date, time and status is the same report.
CREATE INDEX IF NOT EXISTS wake_up_reports_by_report
  ON wake_up_reports (extension, code, wake_up_date, wake_up_at, status);
CREATE INDEX IF NOT EXISTS wake_up_reports_by_stored ON wake_up_reports (stored_at);
CREATE INDEX IF NOT EXISTS call_records_by_stored ON call_records (stored_at);

CREATE TABLE IF NOT EXISTS log (
  id        INTEGER PRIMARY KEY,
  logged_at TEXT,
  source    TEXT NOT NULL CHECK (source IN ('driver', 'link', 'host')),
  text      TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS commands (
  id              INTEGER PRIMARY KEY,
  kind            TEXT NOT NULL CHECK (kind IN ('class', 'wake', 'cancel')),
  extension       TEXT NOT NULL,
  class_code      TEXT,
  wake_up_time    TEXT,
  state           TEXT NOT NULL DEFAULT 'queued'
                  CHECK (state IN ('queued', 'sending', 'done', 'failed')),
  attempts        INTEGER NOT NULL DEFAULT 0,
  error_code      TEXT,
  queued_at       TEXT NOT NULL,
  last_attempt_at TEXT,
  finished_at     TEXT
);
CREATE INDEX IF NOT EXISTS commands_open ON commands (id) WHERE )sql" PBXHOST_OPEN_ORDER R"sql(;
CREATE INDEX IF NOT EXISTS commands_by_state ON commands (state, finished_at);
CREATE INDEX IF NOT EXISTS log_by_time ON log (logged_at);

-- One row: what the running host last knew of its link, for other processes.
CREATE TABLE IF NOT EXISTS station_state (
  id             INTEGER PRIMARY KEY CHECK (id = 1),
  driver_running INTEGER NOT NULL,
  link           TEXT NOT NULL,
  link_since     TEXT,
  link_detail    TEXT NOT NULL DEFAULT '',
  host_pid       INTEGER,
  started_at     TEXT,
  updated_at     TEXT NOT NULL
);
)sql";
#undef PBXHOST_CALL_TIME

// From schema 2 (and 1): the sums of the calls there are. A value so large
// that a day's sum of it might overflow (which would stop the upgrade) is
// summed as a fraction instead: a sum that is not a whole number sends the
// desk back to the calls themselves, as an overflow in a trigger does.
#define PBXHOST_SUMMABLE(column) \
  "sum(CASE WHEN " column " IS NULL THEN 0 WHEN abs(" column ") < 4e12 THEN " column " ELSE 0.5 END)"
inline constexpr char kUpgradeFrom2[] = R"sql(
DELETE FROM call_room_days;
DELETE FROM call_hours;
INSERT INTO call_room_days
  SELECT )sql" PBXHOST_SUM_DAY("c") R"sql(, calling_extension, currency IS NOT NULL, ifnull(currency, ''), count(*),
    )sql" PBXHOST_SUMMABLE("duration_seconds") ", " PBXHOST_SUMMABLE("pulses") R"sql(, count(cost_micros),
    )sql" PBXHOST_SUMMABLE("cost_micros") R"sql(
  FROM call_records AS c WHERE )sql" PBXHOST_SUM_DAY("c") R"sql( IS NOT NULL GROUP BY 1, 2, 3, 4;
INSERT INTO call_hours
  SELECT )sql" PBXHOST_SUM_DAY("c") R"sql(, )sql" PBXHOST_SUM_HOUR("c") R"sql(, count(*)
  FROM call_records AS c WHERE )sql" PBXHOST_SUM_DAY("c") R"sql( IS NOT NULL GROUP BY 1, 2;
)sql";
#undef PBXHOST_SUMMABLE
#undef PBXHOST_SUM_DAY
#undef PBXHOST_SUM_HOUR
#undef PBXHOST_SUM_ADD
#undef PBXHOST_SUM_TAKE

// From schema 1: the cost of each call as it was charged.
inline constexpr char kUpgradeFrom1[] = R"sql(
ALTER TABLE call_records ADD COLUMN cost_micros INTEGER;
ALTER TABLE call_records ADD COLUMN currency TEXT;
)sql";

}  // namespace pbxhost
