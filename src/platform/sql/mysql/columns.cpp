/*
 * Turns the client's field metadata into column names, upper-case type names and the way each
 * value is handed on. The type code, character set and flags of a field give its type name, and
 * the value kind is derived from that name alone, so the two stay in step. describe_all does this
 * for a whole result and fills two vectors that are read by the same column index.
 */
#include "platform/sql/mysql/columns.hpp"

#include <string>

namespace velq::sql::mysql {
namespace {

constexpr unsigned int kBinaryCharset = 63;

std::string_view type_name(const MYSQL_FIELD& field) {
    // The client reports the text and byte forms of a column under one type code, so the character
    // set decides: MYSQL_TYPE_BLOB is BLOB with number 63 and TEXT with another.
    const bool binary = field.charsetnr == kBinaryCharset;
    switch (field.type) {
        case MYSQL_TYPE_BIT: return "BIT";
        case MYSQL_TYPE_BLOB: return binary ? "BLOB" : "TEXT";
        case MYSQL_TYPE_TINY_BLOB: return binary ? "TINYBLOB" : "TINYTEXT";
        case MYSQL_TYPE_MEDIUM_BLOB: return binary ? "MEDIUMBLOB" : "MEDIUMTEXT";
        case MYSQL_TYPE_LONG_BLOB: return binary ? "LONGBLOB" : "LONGTEXT";
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE: return "DATE";
        case MYSQL_TYPE_DATETIME: return "DATETIME";
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL: return "DECIMAL";
        case MYSQL_TYPE_DOUBLE: return "DOUBLE";
        case MYSQL_TYPE_ENUM: return "ENUM";
        case MYSQL_TYPE_FLOAT: return "FLOAT";
        case MYSQL_TYPE_GEOMETRY: return "GEOMETRY";
        case MYSQL_TYPE_INT24: return "MEDIUMINT";
        case MYSQL_TYPE_JSON: return "JSON";
        case MYSQL_TYPE_LONG: return "INT";
        case MYSQL_TYPE_LONGLONG: return "BIGINT";
        case MYSQL_TYPE_NULL: return "NULL";
        case MYSQL_TYPE_SET: return "SET";
        case MYSQL_TYPE_SHORT: return "SMALLINT";
        case MYSQL_TYPE_STRING:
            // The server sends ENUM and SET columns as strings carrying a flag.
            if (field.flags & ENUM_FLAG) return "ENUM";
            if (field.flags & SET_FLAG) return "SET";
            return binary ? "BINARY" : "CHAR";
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR: return binary ? "VARBINARY" : "VARCHAR";
        case MYSQL_TYPE_TIME: return "TIME";
        case MYSQL_TYPE_TIMESTAMP: return "TIMESTAMP";
        case MYSQL_TYPE_TINY: return "TINYINT";
        case MYSQL_TYPE_YEAR: return "YEAR";
        default: return "";
    }
}

// Matches the exact spellings type_name() returns, so a name changed or added there may need a
// change here. Names not listed, such as TIME, YEAR or the empty one, are handed on as text.
ValueKind value_kind(std::string_view name) {
    if (name == "DATE" || name == "DATETIME" || name == "TIMESTAMP") return ValueKind::time;
    if (name == "BINARY" || name == "VARBINARY" || name == "TINYBLOB" || name == "BLOB" ||
        name == "MEDIUMBLOB" || name == "LONGBLOB" || name == "BIT") {
        return ValueKind::bytes;
    }
    return ValueKind::text;
}

}  // namespace

ColumnKind describe(const MYSQL_FIELD& field) {
    const std::string_view name = type_name(field);
    // The name views a string literal, so it outlives the field it was read from.
    return ColumnKind{name, value_kind(name)};
}

void describe_all(const MYSQL_FIELD* fields, unsigned int count, std::vector<Column>& columns,
                  std::vector<ValueKind>& kinds) {
    columns.reserve(count);
    kinds.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        const ColumnKind kind = describe(fields[i]);
        columns.push_back(Column{std::string(fields[i].name, fields[i].name_length), std::string(kind.type_name)});
        kinds.push_back(kind.kind);
    }
}

}  // namespace velq::sql::mysql
