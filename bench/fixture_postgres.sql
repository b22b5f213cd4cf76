-- The benchmark fixture for PostgreSQL: the same 10,000 rows as fixture_sqlite.sql.
DROP TABLE IF EXISTS items;
DROP TABLE IF EXISTS events;
CREATE TABLE items (
    id integer PRIMARY KEY,
    i4 int4 NOT NULL,
    i8 bigint NOT NULL,
    t text NOT NULL,
    v varchar(40) NOT NULL,
    r real NOT NULL,
    d double precision NOT NULL,
    b boolean NOT NULL,
    ts timestamp NOT NULL,
    n text
);
CREATE TABLE events (
    id serial PRIMARY KEY,
    i4 int4 NOT NULL,
    t text NOT NULL,
    ts timestamp NOT NULL
);
INSERT INTO items
SELECT k,
       (k * 7919) % 100000 - 50000,
       k::bigint * 1000003 * 1000,
       'text value ' || k,
       'varchar-' || lpad(k::text, 6, '0'),
       k / 8.0,
       k / 3.0,
       k % 2 = 1,
       timestamp '2024-01-01 00:00:00' + k * interval '1 minute',
       CASE WHEN k % 3 = 0 THEN NULL ELSE 'note ' || k END
FROM generate_series(1, 10000) AS k;
VACUUM ANALYZE items;
