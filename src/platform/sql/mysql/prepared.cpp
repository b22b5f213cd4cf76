#include "platform/sql/mysql/prepared.hpp"

#include <errmsg.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <variant>

#include "platform/sql/mysql/errors.hpp"
#include "platform/sql/mysql/result_set.hpp"

namespace velq::sql::mysql {
namespace {

constexpr unsigned long kFirstCellSize = 64;

Error count_mismatch(unsigned long placeholders, std::size_t values) {
    return Error{"Error " + std::to_string(CR_INVALID_PARAMETER_NO) +
                 ": Invalid parameter number: the statement has " + std::to_string(placeholders) +
                 " placeholders, params has " + std::to_string(values) + " values"};
}

}  // namespace

std::string statement_error(MYSQL_STMT* stmt) {
    return "Error " + std::to_string(mysql_stmt_errno(stmt)) + ": " + mysql_stmt_error(stmt);
}

bool is_statement_connection_lost(MYSQL_STMT* stmt) { return is_connection_lost_error(mysql_stmt_errno(stmt)); }

Result<StmtHandle> run_prepared(MYSQL* mysql, std::string_view statement, const Params& params) {
    StmtHandle stmt{mysql_stmt_init(mysql)};
    if (!stmt) return Error{"Error " + std::to_string(mysql_errno(mysql)) + ": " + mysql_error(mysql)};
    if (mysql_stmt_prepare(stmt.get(), statement.data(), statement.size()) != 0) {
        return Error{statement_error(stmt.get())};
    }
    const unsigned long placeholders = mysql_stmt_param_count(stmt.get());
    // The client sends as many values as the statement has placeholders, so the
    // server never sees a wrong count: it is checked here.
    if (placeholders != params.size()) return count_mismatch(placeholders, params.size());

    // Booleans go as the integers 1 and 0, MariaDB's own booleans.
    std::vector<long long> integers(params.size());
    std::vector<double> reals(params.size());
    std::vector<unsigned long> lengths(params.size());
    std::vector<MYSQL_BIND> binds(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        MYSQL_BIND& bind = binds[i];
        std::memset(&bind, 0, sizeof bind);
        const Param& param = params[i];
        if (std::holds_alternative<Null>(param)) {
            bind.buffer_type = MYSQL_TYPE_NULL;
        } else if (const auto* integer = std::get_if<std::int64_t>(&param)) {
            integers[i] = *integer;
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &integers[i];
        } else if (const auto* flag = std::get_if<bool>(&param)) {
            integers[i] = *flag ? 1 : 0;
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &integers[i];
        } else if (const auto* real = std::get_if<double>(&param)) {
            reals[i] = *real;
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = &reals[i];
        } else {
            const std::string& text = std::get<std::string>(param);
            lengths[i] = static_cast<unsigned long>(text.size());
            bind.buffer_type = MYSQL_TYPE_STRING;
            bind.buffer = const_cast<char*>(text.data());
            bind.buffer_length = lengths[i];
            bind.length = &lengths[i];
        }
    }
    if (!binds.empty() && mysql_stmt_bind_param(stmt.get(), binds.data()) != 0) {
        return Error{statement_error(stmt.get())};
    }
    if (mysql_stmt_execute(stmt.get()) != 0) return Error{statement_error(stmt.get())};
    return stmt;
}

MysqlStatementResultSet::MysqlStatementResultSet(MYSQL* mysql, StmtHandle stmt)
    : mysql_(mysql), stmt_(std::move(stmt)) {
    // The columns as the execution reported them: a placeholder's type is known only now.
    ResultHandle metadata{mysql_stmt_result_metadata(stmt_.get())};
    if (!metadata) {
        done_ = true;
        return;
    }
    const unsigned int count = mysql_num_fields(metadata.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(metadata.get());
    describe_all(fields, count, columns_, kinds_);
    cells_.resize(count);
    for (Cell& cell : cells_) cell.buffer.resize(kFirstCellSize);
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

bool MysqlStatementResultSet::advance() {
    if (done_) return false;
    const int rc = mysql_stmt_fetch(stmt_.get());
    if (rc == MYSQL_NO_DATA) {
        done_ = true;
        return false;
    }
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
    read_cell(kinds_[column], columns_[column].type_name, std::string_view(cell.buffer.data(), cell.length), offsets_,
              out);
}

}  // namespace velq::sql::mysql
