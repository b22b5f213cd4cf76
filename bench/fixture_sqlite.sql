-- The benchmark fixture for SQLite: 10,000 rows of mixed types, the same values as
-- fixture_postgres.sql. Declared types follow what the service maps: INT4 and BOOL
-- give numbers and booleans, TIMESTAMP text is read as a point in time. bench/run
-- seeds one file in WAL mode and one in SQLite's default rollback-journal mode.
DROP TABLE IF EXISTS items;
DROP TABLE IF EXISTS events;
CREATE TABLE items (
    id INTEGER PRIMARY KEY,
    i4 INT4 NOT NULL,
    i8 BIGINT NOT NULL,
    t TEXT NOT NULL,
    v VARCHAR(40) NOT NULL,
    r REAL NOT NULL,
    d DOUBLE PRECISION NOT NULL,
    b BOOL NOT NULL,
    ts TIMESTAMP NOT NULL,
    n TEXT
);
CREATE TABLE events (
    id INTEGER PRIMARY KEY,
    i4 INT4 NOT NULL,
    t TEXT NOT NULL,
    ts TIMESTAMP NOT NULL
);
WITH RECURSIVE seq(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM seq WHERE k < 10000)
INSERT INTO items
SELECT k,
       (k * 7919) % 100000 - 50000,
       k * 1000003 * 1000,
       'text value ' || k,
       'varchar-' || printf('%06d', k),
       k / 8.0,
       k / 3.0,
       k % 2,
       datetime('2024-01-01 00:00:00', '+' || k || ' minutes'),
       CASE WHEN k % 3 = 0 THEN NULL ELSE 'note ' || k END
FROM seq;
ANALYZE;
