#pragma once

#include <libpq-fe.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sql/cell_result_set.hpp"
#include "platform/sql/postgresql/handles.hpp"
#include "platform/sql/postgresql/pending_statement.hpp"
#include "platform/sql/postgresql/values.hpp"

namespace velq::sql::postgresql {

// The rows of one statement, read from the connection as the caller advances:
// one result per row in single-row mode, or one whole result. Once the rows end,
// or the set closes, the rest of the text's results are read and dropped, so the
// connection is idle again; a failure among them is error(). The connection must
// outlive the set.
class PgResultSet final : public CellResultSet {
public:
    // first: the statement's first result (its first row, the empty end of its
    // rows, or a whole result).
    // `unsafe_to_reuse` is set when closing the set early leaves the session in
    // doubt (see cancel_statement).
    PgResultSet(PGconn* conn, ResultHandle first, bool& unsafe_to_reuse);
    ~PgResultSet() override;
    PgResultSet(const PgResultSet&) = delete;
    PgResultSet& operator=(const PgResultSet&) = delete;

    const std::vector<Column>& columns() const override { return columns_; }
    bool advance() override;
    void read(std::size_t column, CellSink& out) override;
    // Reads ahead as far as it can without waiting; may let go of the current
    // row, so it is called once the caller is done with it.
    SocketWait ready() override;

private:
    // The rows have ended, with `failure` or not; the text's later results follow.
    void end_rows(MaybeError failure);
    // The statement's last result has been read.
    bool complete() const { return later_ && later_->done(); }

    PGconn* conn_;
    bool& unsafe_to_reuse_;
    ResultHandle current_;  // holds the current row
    int row_ = -1;          // of current_
    MaybeError failure_;    // the statement failed part-way through its rows
    std::optional<PendingStatement> later_;  // once the rows have ended: the text's later results
    bool finished_ = false;  // advance() has said so
    std::vector<Column> columns_;
    std::vector<TextReader> readers_;  // one per column, from its type
    std::string scratch_;              // decoded bytes of the cell being read
};

}  // namespace velq::sql::postgresql
