// The outbox toward the chain's central database, in the station's own
// SQLite: made the first time the station runs with a central database,
// and from then on every call record and wake-up report stored gets its
// entry in the same statement, by trigger, whoever stores it. Times here
// are milliseconds since 1970 (UTC), for ages and lags.
#pragma once

namespace pbxhost {

#define PBXHOST_NOW_MS "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)"
inline constexpr char kNowMs[] = PBXHOST_NOW_MS;

inline constexpr int kOutboxCall = 1;
inline constexpr int kOutboxWakeUp = 2;

inline constexpr char kOutboxSchema[] = R"sql(
-- The station's own identity in the chain, made once: a second station that
-- claims the same name has another.
CREATE TABLE IF NOT EXISTS central_identity (
  id       INTEGER PRIMARY KEY CHECK (id = 1),
  local_id TEXT NOT NULL
);
-- In the order stored; sent_at once the central database has committed it.
CREATE TABLE IF NOT EXISTS central_outbox (
  id        INTEGER PRIMARY KEY,
  kind      INTEGER NOT NULL CHECK (kind IN (1, 2)),
  record_id INTEGER NOT NULL,
  queued_ms INTEGER NOT NULL,
  sent_ms   INTEGER
);
CREATE INDEX IF NOT EXISTS central_outbox_waiting ON central_outbox (id) WHERE sent_ms IS NULL;
CREATE INDEX IF NOT EXISTS central_outbox_sent ON central_outbox (sent_ms) WHERE sent_ms IS NOT NULL;
-- What the forwarder last knew, for status and /metrics in other processes.
CREATE TABLE IF NOT EXISTS central_state (
  id            INTEGER PRIMARY KEY CHECK (id = 1),
  last_sent_ms  INTEGER,
  last_error    TEXT,
  last_error_ms INTEGER,
  sent_total    INTEGER NOT NULL DEFAULT 0,
  errors_total  INTEGER NOT NULL DEFAULT 0,
  -- Entries waiting that retention would have pruned had they been sent.
  retention_held INTEGER NOT NULL DEFAULT 0
);
INSERT OR IGNORE INTO central_state (id) VALUES (1);
CREATE TRIGGER IF NOT EXISTS central_outbox_call AFTER INSERT ON call_records BEGIN
  INSERT INTO central_outbox (kind, record_id, queued_ms) VALUES (1, new.id, )sql" PBXHOST_NOW_MS R"sql();
END;
CREATE TRIGGER IF NOT EXISTS central_outbox_wake_up AFTER INSERT ON wake_up_reports BEGIN
  INSERT INTO central_outbox (kind, record_id, queued_ms) VALUES (2, new.id, )sql" PBXHOST_NOW_MS R"sql();
END;
)sql";

// The first time: every record already stored, in the order stored, and
// the identity.
inline constexpr char kOutboxFirstFill[] = R"sql(
INSERT INTO central_outbox (kind, record_id, queued_ms)
  SELECT kind, id, )sql" PBXHOST_NOW_MS R"sql( FROM (
    SELECT 1 AS kind, id, stored_at FROM call_records
    UNION ALL SELECT 2, id, stored_at FROM wake_up_reports)
  ORDER BY stored_at, kind, id;
INSERT INTO central_identity (id, local_id) VALUES (1, lower(hex(randomblob(16))));
)sql";
#undef PBXHOST_NOW_MS

}  // namespace pbxhost
