#include "platform/sql/sqlite/result_set.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/sql/convert/time_text.hpp"
#include "platform/sql/sqlite/error_text.hpp"
#include "platform/sql/sqlite/statements.hpp"
#include "platform/text/ascii.hpp"

namespace velq::sql::sqlite {

namespace {

std::string upper_ascii(const char* name) { return text::uppered(name != nullptr ? name : ""); }

bool is_date_type(std::string_view type_name) {
    return type_name == "DATE" || type_name == "DATETIME" || type_name == "TIMESTAMP";
}

std::string_view column_bytes(const void* data, int size) {
    if (data == nullptr || size <= 0) return {};
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

}  // namespace

SqliteResultSet::SqliteResultSet(StatementEnd ending, FirstStatement first, int first_step, std::string_view text,
                                 std::weak_ptr<StatementCache> cache)
    : ending_(std::move(ending)),
      db_(ending_.locks() != nullptr ? ending_.locks()->db() : nullptr),
      stmt_(std::move(first.stmt)),
      rest_at_(first.rest_at),
      pragma_(first.pragma),
      pending_step_(first_step),
      finished_(!stmt_) {
    const int count = stmt_ ? sqlite3_column_count(stmt_.get()) : 0;
    columns_.reserve(static_cast<std::size_t>(count));
    date_columns_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt_.get(), i);
        Column column{name != nullptr ? name : "", upper_ascii(sqlite3_column_decltype(stmt_.get(), i))};
        date_columns_.push_back(is_date_type(column.type_name));
        columns_.push_back(std::move(column));
    }
    if (stmt_ && rest_at_ < text.size()) rest_.assign(text.substr(rest_at_));
    if (stmt_ && !cache.expired() && text.size() <= StatementCache::max_text_size) {
        cache_ = std::move(cache);
        text_.assign(text);
    }
}

SqliteResultSet::~SqliteResultSet() {
    if (!stmt_ || error_) return;
    auto cache = cache_.lock();
    if (!cache) return;
    // Reset ends the read, as finalizing would.
    if (sqlite3_reset(stmt_.get()) != SQLITE_OK) return;
    // A later use without parameters must find none bound.
    sqlite3_clear_bindings(stmt_.get());
    cache->put(std::move(text_), FirstStatement{std::move(stmt_), rest_at_, pragma_});
}

bool SqliteResultSet::advance() {
    if (finished_) return false;
    const int rc = pending_step_ != 0 ? std::exchange(pending_step_, 0) : sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    // Never step again: a finished statement would start over.
    finished_ = true;
    if (rc != SQLITE_DONE) {
        error_ = locks().error_of(rc);
    } else if (!rest_.empty()) {
        // The read is over; the rest of the text runs now, as a command would,
        // each statement under its own locks.
        sqlite3_reset(stmt_.get());
        locks().after_statement();
        error_ = run_statements(locks(), rest_);
    }
    return false;
}

bool SqliteResultSet::statements_follow() const { return statements_in(rest_); }

void SqliteResultSet::read(std::size_t column, CellSink& out) {
    // The cell's value once, then read without the connection's mutex: each
    // column accessor takes it (the engine runs serialized), and one thread at a
    // time uses a connection of the pool anyway.
    sqlite3_value* cell = sqlite3_column_value(stmt_.get(), static_cast<int>(column));
    // Only the accessor of the cell's own type is called, so the engine never
    // converts the cell and it reads the same every time.
    switch (sqlite3_value_type(cell)) {
        case SQLITE_INTEGER:
            return out.integer(static_cast<std::int64_t>(sqlite3_value_int64(cell)));
        case SQLITE_FLOAT:
            return out.real(sqlite3_value_double(cell));
        case SQLITE_TEXT: {
            // The text first, then its size: the order the engine asks for.
            const void* data = sqlite3_value_text(cell);
            const std::string_view text = column_bytes(data, sqlite3_value_bytes(cell));
            if (date_columns_[column]) {
                if (std::optional<TimePoint> time = convert::parse_sqlite_time(text)) return out.time(*time);
            }
            return out.text(text);
        }
        case SQLITE_BLOB: {
            const void* data = sqlite3_value_blob(cell);
            return out.bytes(column_bytes(data, sqlite3_value_bytes(cell)));
        }
        default:
            return out.null();
    }
}

}  // namespace velq::sql::sqlite
