#pragma once
// Reading whole results in the SQL layer tests, and readable values in their
// failure messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/sql/database.hpp"
#include "platform/sql/driver.hpp"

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

namespace velq::test {

struct Table {
    std::vector<sql::Column> columns;
    std::vector<std::vector<sql::Value>> rows;
    sql::MaybeError error;  // why reading stopped early
};

inline std::vector<std::string> column_names(const Table& table) {
    std::vector<std::string> names;
    for (const sql::Column& column : table.columns) names.push_back(column.name);
    return names;
}
inline std::vector<std::string> column_types(const Table& table) {
    std::vector<std::string> types;
    for (const sql::Column& column : table.columns) types.push_back(column.type_name);
    return types;
}

// Every row of a result set or of the Rows of a database.
template <class Results>
Table read_all(Results& results) {
    Table table{results.columns(), {}, {}};
    while (results.next()) table.rows.push_back(results.row());
    table.error = results.error();
    return table;
}

// Runs a query expected to succeed on a connection or a database; a failure is
// recorded and gives an empty table.
template <class Target>
Table query_all(Target& target, std::string_view statement) {
    auto result = target.query(statement);
    if (!result) {
        ADD_FAILURE() << "query failed: " << statement << ": " << result.error().message;
        return {};
    }
    if constexpr (std::is_same_v<Target, sql::Database>) {
        return read_all(result.value());
    } else {
        return read_all(*result.value());
    }
}

// The single value of a one-row, one-column query.
template <class Target>
sql::Value query_value(Target& target, std::string_view statement) {
    Table table = query_all(target, statement);
    if (table.rows.size() != 1 || table.rows[0].size() != 1) {
        ADD_FAILURE() << "expected one value from: " << statement;
        return sql::Null{};
    }
    return table.rows[0][0];
}

// Steps the statement begun on `connection` until its outcome is in hand,
// waiting only between steps, as a network thread does.
inline void step_through(sql::Connection& connection) {
    while (sql::SocketWait wait = connection.step()) sql::block_on(wait);
}

// The failure's message begins with `expected`; there is no failure when
// `expected` is empty.
inline void expect_failure_begins(const sql::MaybeError& failure, std::string_view expected) {
    const std::string message = failure ? failure->message : "";
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
    EXPECT_EQ(message.empty(), expected.empty()) << message;
}

// Every row of a result set, read with ready() before each row, as a network
// thread does.
inline Table read_stepwise(sql::ResultSet& rows) {
    Table table{rows.columns(), {}, {}};
    for (;;) {
        while (sql::SocketWait wait = rows.ready()) sql::block_on(wait);
        if (!rows.next()) break;
        table.rows.push_back(rows.row());
    }
    table.error = rows.error();
    return table;
}

// The first cell of each row as text (an integer in decimal, "?" for any other
// kind), for comparing results in a line.
inline std::vector<std::string> first_column_text(const Table& table) {
    std::vector<std::string> firsts;
    for (const auto& row : table.rows) {
        if (const auto* text = row.empty() ? nullptr : std::get_if<std::string>(&row[0])) {
            firsts.push_back(*text);
        } else if (const auto* number = row.empty() ? nullptr : std::get_if<std::int64_t>(&row[0])) {
            firsts.push_back(std::to_string(*number));
        } else {
            firsts.push_back("?");
        }
    }
    return firsts;
}

}  // namespace velq::test
