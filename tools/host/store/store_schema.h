// The host's database. Times are local, "YYYY-MM-DD HH:MM:SS"; NULL where
// the exchange sent a date that does not exist. Texts are UTF-8. Money is a
// whole number of millionths of the currency (cost_micros), NULL when no
// pulse price was set.
#pragma once

namespace pbxhost {

inline constexpr int kSchemaVersion = 2;

// The time a call is placed by, and so the day it belongs to: when it
// started, or when it was received where the exchange sent a start that
// does not exist. Queries of calls by time spell it exactly as the index
// call_records_by_time does, or SQLite cannot use the index.
#define PBXHOST_CALL_TIME "coalesce(call_start, received_at)"
inline constexpr char kCallTime[] = PBXHOST_CALL_TIME;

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
CREATE INDEX IF NOT EXISTS commands_open ON commands (id) WHERE state IN ('queued', 'sending');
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

// From schema 1: the cost of each call as it was charged.
inline constexpr char kUpgradeFrom1[] = R"sql(
ALTER TABLE call_records ADD COLUMN cost_micros INTEGER;
ALTER TABLE call_records ADD COLUMN currency TEXT;
)sql";

}  // namespace pbxhost
