#include "platform/sql/mysql/result_set.hpp"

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
    columns_.reserve(count);
    kinds_.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        const ColumnKind kind = describe(fields[i]);
        columns_.push_back(Column{std::string(fields[i].name, fields[i].name_length), std::string(kind.type_name)});
        kinds_.push_back(kind.kind);
    }
    row_.resize(count);
}

MysqlResultSet::~MysqlResultSet() {
    result_.reset();
    drain_results(mysql_);
}

bool MysqlResultSet::next() {
    if (done_) return false;
    MYSQL_ROW fetched = mysql_fetch_row(result_.get());
    if (!fetched) {
        done_ = true;
        if (mysql_errno(mysql_) != 0) {
            error_ = Error{last_error(mysql_)};
            return false;
        }
        result_.reset();
        if (!skip_results(mysql_)) error_ = Error{last_error(mysql_)};
        return false;
    }
    const unsigned long* lengths = mysql_fetch_lengths(result_.get());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (!fetched[i]) {
            row_[i] = Null{};
            continue;
        }
        // Values may hold NUL bytes; the lengths are the truth.
        std::string text(fetched[i], lengths[i]);
        switch (kinds_[i]) {
            case ValueKind::text:
                row_[i] = std::move(text);
                break;
            case ValueKind::bytes:
                row_[i] = Bytes{std::move(text)};
                break;
            case ValueKind::time:
                if (auto point = read_local_time(text)) {
                    row_[i] = *point;
                } else {
                    done_ = true;
                    error_ = Error{"mysql: cannot read " + columns_[i].type_name + " value \"" + text + "\""};
                    return false;
                }
                break;
        }
    }
    return true;
}

}  // namespace velq::sql::mysql
