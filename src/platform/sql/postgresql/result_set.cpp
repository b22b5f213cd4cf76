#include "platform/sql/postgresql/result_set.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "platform/sql/postgresql/type_names.hpp"
#include "platform/sql/postgresql/values.hpp"

namespace velq::sql::postgresql {

PgResultSet::PgResultSet(ResultHandle result, MaybeError later_failure)
    : result_(std::move(result)), later_failure_(std::move(later_failure)) {
    const int count = PQnfields(result_.get());
    columns_.reserve(count);
    type_oids_.reserve(count);
    for (int i = 0; i < count; ++i) {
        const Oid oid = PQftype(result_.get(), i);
        columns_.push_back(Column{PQfname(result_.get(), i), std::string(type_name(oid))});
        type_oids_.push_back(oid);
    }
    row_.resize(count);
    row_count_ = PQntuples(result_.get());
}

bool PgResultSet::next() {
    if (error_) return false;
    if (next_row_ >= row_count_) {
        if (later_failure_) error_ = std::exchange(later_failure_, std::nullopt);
        return false;
    }
    const int r = next_row_++;
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
        if (PQgetisnull(result_.get(), r, c)) {
            row_[c] = Null{};
            continue;
        }
        const std::string_view text(PQgetvalue(result_.get(), r, c),
                                    static_cast<std::size_t>(PQgetlength(result_.get(), r, c)));
        auto value = decode_value(type_oids_[c], text);
        if (!value) {
            error_ = Error{"pq: cannot read " + columns_[c].type_name + " value \"" + std::string(text) + "\""};
            return false;
        }
        row_[c] = std::move(*value);
    }
    return true;
}

}  // namespace velq::sql::postgresql
