/*
 * Streams the rows of an executed prepared statement, each value converted to text by the client.
 * The constructor describes the columns and binds one growable buffer to each; ready() fetches a
 * row into those buffers without blocking, advance() waits for it and refetches values that did
 * not fit, and read() hands out one cell. Fetches reuse the same buffers, so a row's cells must be
 * read before the next ready() or advance().
 */
#include "platform/sql/mysql/prepared.hpp"

#include <cstring>
#include <utility>

#include "platform/sql/mysql/errors.hpp"
#include "platform/sql/mysql/result_set.hpp"
#include "platform/sql/mysql/text_steps.hpp"

namespace velq::sql::mysql {
namespace {

constexpr unsigned long kFirstCellSize = 64;

}  // namespace

std::string statement_error(MYSQL_STMT* stmt) {
    return "Error " + std::to_string(mysql_stmt_errno(stmt)) + ": " + mysql_stmt_error(stmt);
}

bool is_statement_connection_lost(MYSQL_STMT* stmt) { return is_connection_lost_error(mysql_stmt_errno(stmt)); }

MysqlStatementResultSet::MysqlStatementResultSet(MYSQL* mysql, StmtHandle stmt, StatementKill kill)
    : mysql_(mysql), stmt_(std::move(stmt)), kill_(kill) {
    // The columns as the execution reported them: a placeholder's type is known only now.
    ResultHandle metadata{mysql_stmt_result_metadata(stmt_.get())};
    // Without metadata there are no columns to bind: done_ makes advance() return false and keeps
    // the destructor from calling kill_.
    if (!metadata) {
        done_ = true;
        return;
    }
    const unsigned int count = mysql_num_fields(metadata.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(metadata.get());
    describe_all(fields, count, columns_, kinds_);
    cells_.resize(count);
    for (Cell& cell : cells_) cell.buffer.resize(kFirstCellSize);
    // The binds hold pointers into cells_, so both vectors get their final size before
    // bind_cells() runs.
    binds_.resize(count);
    if (!bind_cells()) {
        error_ = read_error();
        done_ = true;
    }
}

Error MysqlStatementResultSet::read_error() const {
    if (mysql_stmt_errno(stmt_.get()) != 0) return Error{statement_error(stmt_.get())};
    return Error{"Error " + std::to_string(mysql_errno(mysql_)) + ": " + mysql_error(mysql_)};
}

bool MysqlStatementResultSet::bind_cells() {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        MYSQL_BIND& bind = binds_[i];
        std::memset(&bind, 0, sizeof bind);
        // Every type converted by the client to the text the text protocol sends.
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = cells_[i].buffer.data();
        bind.buffer_length = static_cast<unsigned long>(cells_[i].buffer.size());
        bind.length = &cells_[i].length;
        bind.is_null = &cells_[i].is_null;
        bind.error = &cells_[i].truncated;
    }
    return binds_.empty() || mysql_stmt_bind_result(stmt_.get(), binds_.data()) == 0;
}

MysqlStatementResultSet::~MysqlStatementResultSet() {
    // Once done_ is set the rows have ended or failed, and nothing is left to stop. A row fetched
    // but not yet taken leaves it false.
    if (!done_) kill_(mysql_);
    // The client cannot do anything else while a fetch is under way.
    while (fetching_ != 0) {
        block_on(socket_wait(mysql_, fetching_));
        fetching_ = mysql_stmt_fetch_cont(&fetched_, stmt_.get(), fetching_);
    }
}

bool MysqlStatementResultSet::connection_lost() const {
    return is_statement_connection_lost(stmt_.get()) || is_connection_lost(mysql_);
}

SocketWait MysqlStatementResultSet::ready() {
    // A fetched row waits here until advance() takes it: calling again returns at once instead of
    // fetching over it.
    if (done_ || have_fetched_) return {};
    fetching_ = fetching_ != 0 ? mysql_stmt_fetch_cont(&fetched_, stmt_.get(), fetching_)
                               : mysql_stmt_fetch_start(&fetched_, stmt_.get());
    if (fetching_ != 0) return socket_wait(mysql_, fetching_);
    have_fetched_ = true;
    return {};
}

bool MysqlStatementResultSet::advance() {
    if (done_) return false;
    while (SocketWait wait = ready()) block_on(wait);
    have_fetched_ = false;
    const int rc = fetched_;
    if (rc == MYSQL_NO_DATA) {
        done_ = true;
        return false;
    }
    // Truncation is no failure: the row has arrived, and the loop below completes its long values.
    if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) {
        done_ = true;
        error_ = read_error();
        return false;
    }
    // Values longer than their buffer: grow it and fetch that column again.
    bool grown = false;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        Cell& cell = cells_[i];
        if (cell.is_null || cell.length <= cell.buffer.size()) continue;
        // For a 200-byte value in a 64-byte buffer, length is 200: the buffer grows to that, and
        // the fetch from offset 0 reads the whole value again. Growing may move the bytes, so the
        // bind needs the new pointer.
        cell.buffer.resize(cell.length);
        MYSQL_BIND& bind = binds_[i];
        bind.buffer = cell.buffer.data();
        bind.buffer_length = static_cast<unsigned long>(cell.buffer.size());
        if (mysql_stmt_fetch_column(stmt_.get(), &bind, static_cast<unsigned int>(i), 0) != 0) {
            done_ = true;
            error_ = read_error();
            return false;
        }
        grown = true;
    }
    // The larger buffers serve the next rows.
    if (grown && !bind_cells()) {
        done_ = true;
        error_ = read_error();
        return false;
    }
    return true;
}

void MysqlStatementResultSet::read(std::size_t column, CellSink& out) {
    const Cell& cell = cells_[column];
    if (cell.is_null) return out.null();
    // The buffer can be larger than the value and still hold the tail of an earlier row's, so
    // length marks where the cell ends.
    read_cell(kinds_[column], columns_[column].type_name, std::string_view(cell.buffer.data(), cell.length), offsets_,
              out);
}

}  // namespace velq::sql::mysql
