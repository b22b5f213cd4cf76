#pragma once

#include <mysql.h>

#include <string_view>
#include <vector>

#include "platform/sql/driver.hpp"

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

// Each field's column (name and type name) and value kind, appended in order.
void describe_all(const MYSQL_FIELD* fields, unsigned int count, std::vector<Column>& columns,
                  std::vector<ValueKind>& kinds);

}  // namespace velq::sql::mysql
