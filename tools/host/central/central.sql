-- The chain's central database: every station's call records and wake-up
-- reports, each stored once, keyed by (station, the station's own id).
-- Run by `pbxlink-host central-init` (or psql -f) as the database's owner;
-- running it again upgrades and changes nothing that is there already.
-- No password is set here: the roles it makes cannot log in.
BEGIN;
SELECT pg_advisory_xact_lock(4242032);

CREATE SCHEMA IF NOT EXISTS pbxlink;
CREATE TABLE IF NOT EXISTS pbxlink.schema_version (
  version    integer PRIMARY KEY,
  applied_at timestamptz NOT NULL DEFAULT now()
);

-- The stations write as members of pbxlink_station (each a role of its
-- own), head office reads as members of pbxlink_report.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'pbxlink_station') THEN
    CREATE ROLE pbxlink_station NOLOGIN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'pbxlink_report') THEN
    CREATE ROLE pbxlink_report NOLOGIN;
  END IF;
END $$;

DO $$
BEGIN
IF NOT EXISTS (SELECT 1 FROM pbxlink.schema_version WHERE version = 1) THEN

  CREATE TABLE pbxlink.stations (
    id          serial PRIMARY KEY,
    name        text NOT NULL UNIQUE CHECK (name <> ''),
    role        name NOT NULL UNIQUE,
    -- The station that first claimed the name (a random id kept in its
    -- SQLite): another that claims it is refused.
    local_id    text,
    first_seen  timestamptz,
    last_seen   timestamptz
  );

  -- No foreign key to stations: a station's role can insert rows of its own
  -- station only (the policies below), and a key checked row by row costs
  -- a third of the insert.
  CREATE TABLE pbxlink.call_records (
    station_id        integer NOT NULL,
    record_id         bigint NOT NULL,
    call_start        timestamp,
    received_at       timestamp,
    calling_extension text NOT NULL,
    dialled_number    text NOT NULL,
    duration_seconds  bigint NOT NULL,
    pulses            bigint NOT NULL,
    cost              numeric(24, 6),
    currency          text,
    forwarded_at      timestamptz NOT NULL DEFAULT clock_timestamp(),
    PRIMARY KEY (station_id, record_id)
  );
  CREATE INDEX call_records_by_time ON pbxlink.call_records ((coalesce(call_start, received_at)));

  CREATE TABLE pbxlink.wake_up_reports (
    station_id   integer NOT NULL,
    record_id    bigint NOT NULL,
    received_at  timestamp,
    code         text NOT NULL,
    extension    text NOT NULL,
    wake_up_date date,
    wake_up_at   text,
    status       text NOT NULL,
    forwarded_at timestamptz NOT NULL DEFAULT clock_timestamp(),
    PRIMARY KEY (station_id, record_id)
  );

  -- A call belongs to the day it started; one whose start the exchange
  -- sent as an impossible date to the day it was received.
  CREATE VIEW pbxlink.calls_by_day AS
    SELECT s.name AS station, c.calling_extension AS extension,
           date_trunc('day', coalesce(c.call_start, c.received_at))::date AS day,
           coalesce(c.currency, '') AS currency,
           count(*) AS calls, sum(c.duration_seconds) AS seconds, sum(c.pulses) AS pulses,
           sum(c.cost) AS cost
      FROM pbxlink.call_records c JOIN pbxlink.stations s ON s.id = c.station_id
     GROUP BY 1, 2, 3, 4;
  CREATE VIEW pbxlink.calls_by_month AS
    SELECT station, extension, to_char(day, 'YYYY-MM') AS month, currency,
           sum(calls)::bigint AS calls, sum(seconds)::bigint AS seconds, sum(pulses)::bigint AS pulses,
           sum(cost) AS cost
      FROM pbxlink.calls_by_day GROUP BY 1, 2, 3, 4;

  ALTER TABLE pbxlink.stations ENABLE ROW LEVEL SECURITY;
  ALTER TABLE pbxlink.call_records ENABLE ROW LEVEL SECURITY;
  ALTER TABLE pbxlink.wake_up_reports ENABLE ROW LEVEL SECURITY;

  -- A station sees its own row only, and may record its claim and visits.
  CREATE POLICY station_own ON pbxlink.stations FOR SELECT TO pbxlink_station
    USING (role = current_user);
  CREATE POLICY station_claim ON pbxlink.stations FOR UPDATE TO pbxlink_station
    USING (role = current_user) WITH CHECK (role = current_user);
  -- It inserts rows of its own station and reads none.
  CREATE POLICY station_calls ON pbxlink.call_records FOR INSERT TO pbxlink_station
    WITH CHECK (station_id IN (SELECT id FROM pbxlink.stations WHERE role = current_user));
  CREATE POLICY station_wake_ups ON pbxlink.wake_up_reports FOR INSERT TO pbxlink_station
    WITH CHECK (station_id IN (SELECT id FROM pbxlink.stations WHERE role = current_user));
  CREATE POLICY report_stations ON pbxlink.stations FOR SELECT TO pbxlink_report USING (true);
  CREATE POLICY report_calls ON pbxlink.call_records FOR SELECT TO pbxlink_report USING (true);
  CREATE POLICY report_wake_ups ON pbxlink.wake_up_reports FOR SELECT TO pbxlink_report USING (true);

  GRANT USAGE ON SCHEMA pbxlink TO pbxlink_station, pbxlink_report;
  GRANT SELECT (id, name, role, local_id, first_seen), UPDATE (local_id, first_seen, last_seen)
    ON pbxlink.stations TO pbxlink_station;
  -- forwarded_at is the server's own.
  GRANT INSERT (station_id, record_id, call_start, received_at, calling_extension, dialled_number,
                duration_seconds, pulses, cost, currency) ON pbxlink.call_records TO pbxlink_station;
  GRANT INSERT (station_id, record_id, received_at, code, extension, wake_up_date, wake_up_at, status)
    ON pbxlink.wake_up_reports TO pbxlink_station;
  GRANT SELECT ON pbxlink.stations, pbxlink.call_records, pbxlink.wake_up_reports, pbxlink.schema_version,
    pbxlink.calls_by_day, pbxlink.calls_by_month TO pbxlink_report;

  INSERT INTO pbxlink.schema_version (version) VALUES (1);
END IF;
END $$;

COMMIT;
