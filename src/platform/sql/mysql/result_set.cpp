#include "platform/sql/mysql/result_set.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/sql/mysql/errors.hpp"
#include "platform/sql/mysql/text_steps.hpp"
#include "platform/sql/mysql/local_time.hpp"

namespace velq::sql::mysql {

MysqlResultSet::MysqlResultSet(MYSQL* mysql, ResultHandle result, StatementKill kill)
    : mysql_(mysql), result_(std::move(result)), kill_(kill) {
    if (!result_) {
        done_ = true;
        return;
    }
    const unsigned int count = mysql_num_fields(result_.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(result_.get());
    describe_all(fields, count, columns_, kinds_);
}

MysqlResultSet::~MysqlResultSet() {
    // Closed before its end (the reader left, or a cell failed): the server stops
    // making the rest, which would otherwise all be read here.
    if (!done_) kill_(mysql_);
    // The client cannot do anything else while a fetch is under way.
    while (fetching_ != 0) {
        block_on(socket_wait(mysql_, fetching_));
        fetching_ = mysql_fetch_row_cont(&fetched_, result_.get(), fetching_);
    }
    rest_.reset();
    result_.reset();
    drain_results(mysql_);
}

SocketWait MysqlResultSet::ready() {
    // A parked row must be taken by advance() first; fetching again would overwrite it.
    if (done_ || have_fetched_) return {};
    if (!rest_) {
        fetching_ = fetching_ != 0 ? mysql_fetch_row_cont(&fetched_, result_.get(), fetching_)
                                   : mysql_fetch_row_start(&fetched_, result_.get());
        if (fetching_ != 0) return socket_wait(mysql_, fetching_);
        // A null row means either the end or a failure, and only the error number tells them
        // apart.
        if (fetched_ != nullptr || mysql_errno(mysql_) != 0) {
            // A row, or the failure that ended the rows early.
            have_fetched_ = true;
            return {};
        }
        result_.reset();  // every row is read: nothing left to fetch
        rest_.emplace(mysql_, TextSteps::Goal::rest);
    }
    return rest_->step();
}

bool MysqlResultSet::advance() {
    if (done_) return false;
    while (SocketWait wait = ready()) block_on(wait);
    // A row is parked at most once. If the flag was set but the row is null, the fetch failed, and
    // the code below picks up the error.
    if (std::exchange(have_fetched_, false) && fetched_ != nullptr) {
        row_ = fetched_;
        lengths_ = mysql_fetch_lengths(result_.get());
        return true;
    }
    done_ = true;
    row_ = nullptr;
    // `rest_` exists only if the rows ended normally; a result still held here means that fetching
    // a row failed.
    if (rest_) {
        error_ = rest_->take_failure();
    } else if (result_) {
        error_ = Error{last_error(mysql_)};
    }
    return false;
}

void MysqlResultSet::read(std::size_t column, CellSink& out) {
    if (!row_[column]) return out.null();
    // Values may hold NUL bytes; the lengths are the truth.
    read_cell(kinds_[column], columns_[column].type_name, std::string_view(row_[column], lengths_[column]), offsets_,
              out);
}

void read_cell(ValueKind kind, const std::string& type_name, std::string_view text, LocalZoneOffsets& offsets,
               CellSink& out) {
    switch (kind) {
        case ValueKind::text: return out.text(text);
        case ValueKind::bytes: return out.bytes(text);
        case ValueKind::time: break;
    }
    if (std::optional<TimePoint> point = read_local_time(text, offsets)) return out.time(*point);
    out.unreadable("mysql: cannot read " + type_name + " value \"" + std::string(text) + "\"");
}

}  // namespace velq::sql::mysql
