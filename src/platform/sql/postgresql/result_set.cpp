#include "platform/sql/postgresql/result_set.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "platform/sql/postgresql/type_names.hpp"

namespace velq::sql::postgresql {

PgResultSet::PgResultSet(ResultHandle result, MaybeError later_failure)
    : result_(std::move(result)), later_failure_(std::move(later_failure)) {
    const int count = PQnfields(result_.get());
    columns_.reserve(count);
    readers_.reserve(count);
    for (int i = 0; i < count; ++i) {
        const Oid oid = PQftype(result_.get(), i);
        columns_.push_back(Column{PQfname(result_.get(), i), std::string(type_name(oid))});
        readers_.push_back(reader_for(oid));
    }
    row_count_ = PQntuples(result_.get());
}

bool PgResultSet::advance() {
    if (error_) return false;
    if (row_ + 1 >= row_count_) {
        row_ = row_count_;
        if (later_failure_) error_ = std::exchange(later_failure_, std::nullopt);
        return false;
    }
    ++row_;
    return true;
}

void PgResultSet::read(std::size_t column, CellSink& out) {
    const int c = static_cast<int>(column);
    if (PQgetisnull(result_.get(), row_, c)) return out.null();
    const std::string_view text(PQgetvalue(result_.get(), row_, c),
                                static_cast<std::size_t>(PQgetlength(result_.get(), row_, c)));
    if (!read_text(readers_[column], text, scratch_, out)) {
        out.unreadable("pq: cannot read " + columns_[column].type_name + " value \"" + std::string(text) + "\"");
    }
}

}  // namespace velq::sql::postgresql
