#pragma once
// Helpers shared by the SQL layer tests: a scratch directory, readable values
// in failure messages, and reading a whole result set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sql/database.hpp"
#include "platform/sql/sqlite/sqlite_driver.hpp"

namespace velq::sql {

inline void PrintTo(const Null&, std::ostream* os) { *os << "NULL"; }
inline void PrintTo(const Bytes& bytes, std::ostream* os) {
    *os << "Bytes(" << ::testing::PrintToString(bytes.data) << ")";
}
inline void PrintTo(const TimePoint& t, std::ostream* os) {
    *os << "TimePoint(" << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":"
        << t.second << "." << t.nanosecond << " offset " << t.offset_seconds << ")";
}

}  // namespace velq::sql

namespace velq::sql::testing {

// A directory of its own for each test, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velq-sql-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch directory";
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::unique_ptr<Database> open_sqlite(std::string text, PoolOptions pool = {}, int busy_timeout_ms = 5000) {
    return std::make_unique<Database>(sqlite::make_driver({std::move(text), busy_timeout_ms}), pool);
}

struct Table {
    std::vector<std::string> names;
    std::vector<std::string> types;
    std::vector<std::vector<Value>> rows;
    Status error;  // why reading stopped early
};

// Reads every row of a result set.
inline Table read_all(Rows& rows) {
    Table table;
    for (const Column& column : rows.columns()) {
        table.names.push_back(column.name);
        table.types.push_back(column.type_name);
    }
    while (rows.next()) table.rows.push_back(rows.row());
    table.error = rows.error();
    return table;
}

// Runs a query that is expected to succeed and returns its rows.
inline Table query_all(Database& db, std::string_view statement) {
    Result<Rows> rows = db.query(statement);
    if (!rows) {
        ADD_FAILURE() << "query failed: " << rows.error().message << "\n  statement: " << statement;
        return {};
    }
    return read_all(rows.value());
}

// The single value of a query that yields one row of one column.
inline Value single_value(Database& db, std::string_view statement) {
    Table table = query_all(db, statement);
    if (table.rows.size() != 1 || table.rows[0].size() != 1) {
        ADD_FAILURE() << "expected one value from: " << statement;
        return Null{};
    }
    return table.rows[0][0];
}

}  // namespace velq::sql::testing
