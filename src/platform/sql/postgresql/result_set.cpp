#include "platform/sql/postgresql/result_set.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "platform/sql/postgresql/errors.hpp"
#include "platform/sql/postgresql/results.hpp"
#include "platform/sql/postgresql/type_names.hpp"

namespace velq::sql::postgresql {

PgResultSet::PgResultSet(PGconn* conn, ResultHandle first, bool& unsafe_to_reuse)
    : conn_(conn), unsafe_to_reuse_(unsafe_to_reuse), current_(std::move(first)) {
    // Every result of the statement describes the same columns.
    const int count = PQnfields(current_.get());
    columns_.reserve(count);
    readers_.reserve(count);
    const bool shortest_floats = PQserverVersion(conn_) >= 120000;
    for (int i = 0; i < count; ++i) {
        const Oid oid = PQftype(current_.get(), i);
        columns_.push_back(Column{PQfname(current_.get(), i), std::string(type_name(oid))});
        readers_.push_back(reader_for(oid, shortest_floats));
    }
}

// Closed before the statement ended (its reader left, or a cell failed): the
// rest is not wanted, so the server need not finish making it.
PgResultSet::~PgResultSet() {
    if (!complete() && !cancel_statement(conn_)) unsafe_to_reuse_ = true;
}

SocketWait PgResultSet::ready() {
    while (!later_) {
        if (row_ + 1 < PQntuples(current_.get())) return {};
        // A whole result, or the empty one after the last single row, ends the rows.
        if (PQresultStatus(current_.get()) != PGRES_SINGLE_TUPLE) {
            end_rows(std::nullopt);
            break;
        }
        if (PQisBusy(conn_)) {
            PQconsumeInput(conn_);  // a failed connection shows as the next result
            if (PQisBusy(conn_)) return SocketWait::reading(PQsocket(conn_));
        }
        ResultHandle next{PQgetResult(conn_)};
        if (!next) {
            end_rows(std::nullopt);
        } else if (is_error(PQresultStatus(next.get()))) {
            // The statement failed part-way: an error, not a shorter result.
            end_rows(Error{result_error(conn_, next.get())});
        } else {
            current_ = std::move(next);
            row_ = -1;
        }
    }
    return later_->step();
}

void PgResultSet::end_rows(MaybeError failure) {
    failure_ = std::move(failure);
    current_.reset();
    row_ = -1;
    later_.emplace(conn_, false);
}

bool PgResultSet::advance() {
    if (finished_) return false;
    while (SocketWait wait = ready()) block_on(wait);
    if (!later_) {
        ++row_;
        return true;
    }
    finished_ = true;
    MaybeError later = later_->take_failure();
    error_ = failure_ ? std::move(failure_) : std::move(later);
    return false;
}

void PgResultSet::read(std::size_t column, CellSink& out) {
    const int c = static_cast<int>(column);
    const auto length = static_cast<std::size_t>(PQgetlength(current_.get(), row_, c));
    // A NULL has no bytes, so only an empty value is asked whether it is one.
    if (length == 0 && PQgetisnull(current_.get(), row_, c)) return out.null();
    const std::string_view text(PQgetvalue(current_.get(), row_, c), length);
    if (!read_text(readers_[column], text, scratch_, out)) {
        out.unreadable("pq: cannot read " + columns_[column].type_name + " value \"" + std::string(text) + "\"");
    }
}

}  // namespace velq::sql::postgresql
