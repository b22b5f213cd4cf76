-- The benchmark fixture for MariaDB: the same 10,000 rows as fixture_postgres.sql.
-- MariaDB's nearest kinds: FLOAT for real (its text has six significant digits,
-- which every value up to id 8000 fits in), BOOLEAN (TINYINT(1)) for boolean and
-- DATETIME for timestamp without time zone. The divisions use double literals
-- (8e0, 3e0) so they are worked out in double precision, as PostgreSQL's are,
-- not as decimals cut to a few places.
DROP TABLE IF EXISTS items;
CREATE TABLE items (
    id INT PRIMARY KEY,
    i4 INT NOT NULL,
    i8 BIGINT NOT NULL,
    t TEXT NOT NULL,
    v VARCHAR(40) NOT NULL,
    r FLOAT NOT NULL,
    d DOUBLE NOT NULL,
    b BOOLEAN NOT NULL,
    ts DATETIME NOT NULL,
    n TEXT
) ENGINE = InnoDB;
-- The numbers 1 to 10,000 come from a recursive query, which stops at 1,000 rounds by default.
SET SESSION max_recursive_iterations = 10000;
INSERT INTO items
WITH RECURSIVE seq(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM seq WHERE k < 10000)
SELECT k,
       (k * 7919) % 100000 - 50000,
       k * 1000003 * 1000,
       CONCAT('text value ', k),
       CONCAT('varchar-', LPAD(k, 6, '0')),
       k / 8e0,
       k / 3e0,
       k % 2 = 1,
       TIMESTAMP '2024-01-01 00:00:00' + INTERVAL k MINUTE,
       CASE WHEN k % 3 = 0 THEN NULL ELSE CONCAT('note ', k) END
FROM seq;
ANALYZE TABLE items;
