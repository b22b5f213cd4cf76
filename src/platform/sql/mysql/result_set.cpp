#include "platform/sql/mysql/result_set.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/sql/mysql/errors.hpp"
#include "platform/sql/mysql/local_time.hpp"

namespace velq::sql::mysql {

MysqlResultSet::MysqlResultSet(MYSQL* mysql, ResultHandle result) : mysql_(mysql), result_(std::move(result)) {
    if (!result_) {
        done_ = true;
        return;
    }
    const unsigned int count = mysql_num_fields(result_.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(result_.get());
    describe_all(fields, count, columns_, kinds_);
}

MysqlResultSet::~MysqlResultSet() {
    result_.reset();
    drain_results(mysql_);
}

bool MysqlResultSet::advance() {
    if (done_) return false;
    row_ = mysql_fetch_row(result_.get());
    if (!row_) {
        done_ = true;
        if (mysql_errno(mysql_) != 0) {
            error_ = Error{last_error(mysql_)};
            return false;
        }
        result_.reset();
        if (!skip_results(mysql_)) error_ = Error{last_error(mysql_)};
        return false;
    }
    lengths_ = mysql_fetch_lengths(result_.get());
    return true;
}

void MysqlResultSet::read(std::size_t column, CellSink& out) {
    if (!row_[column]) return out.null();
    // Values may hold NUL bytes; the lengths are the truth.
    read_cell(kinds_[column], columns_[column].type_name, std::string_view(row_[column], lengths_[column]), out);
}

void read_cell(ValueKind kind, const std::string& type_name, std::string_view text, CellSink& out) {
    switch (kind) {
        case ValueKind::text: return out.text(text);
        case ValueKind::bytes: return out.bytes(text);
        case ValueKind::time: break;
    }
    if (std::optional<TimePoint> point = read_local_time(text)) return out.time(*point);
    out.unreadable("mysql: cannot read " + type_name + " value \"" + std::string(text) + "\"");
}

}  // namespace velq::sql::mysql
