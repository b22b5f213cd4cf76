#pragma once

#include <mysql.h>

#include <string_view>

namespace velq::sql::mysql {

// How a column's text-protocol values are handed on.
enum class ValueKind {
    text,   // the server's text as it is
    bytes,  // byte strings: BINARY, VARBINARY, the BLOB types, BIT
    time,   // DATE, DATETIME, TIMESTAMP: a point in local time
};

struct ColumnKind {
    std::string_view type_name;  // "" for a type outside the known list
    ValueKind kind = ValueKind::text;
};

ColumnKind describe(const MYSQL_FIELD& field);

}  // namespace velq::sql::mysql
