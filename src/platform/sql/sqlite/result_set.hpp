#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/cell_result_set.hpp"
#include "platform/sql/sqlite/handles.hpp"
#include "platform/sql/sqlite/statement_cache.hpp"
#include "platform/sql/sqlite/statement_locks.hpp"

namespace velq::sql::sqlite {

// The rows of the first statement of a text; the rest of the text runs once
// they are read to their end, stopping at its first failure, which error() then
// reports. The first statement has already been stepped once, so that a
// statement failing at once is reported by the query itself.
class SqliteResultSet final : public CellResultSet {
public:
    // first.stmt may be empty (a text without any statement): no columns, no rows.
    // first_step is what its first step returned (SQLITE_ROW or SQLITE_DONE). A
    // statement that ends without error goes back to `cache`, if given, for `text`.
    // `ending` is the first statement's (the connection's locks): it goes with the
    // result set, after the statement.
    SqliteResultSet(StatementEnd ending, FirstStatement first, int first_step, std::string_view text,
                    std::weak_ptr<StatementCache> cache = {});
    ~SqliteResultSet() override;
    SqliteResultSet(const SqliteResultSet&) = delete;
    SqliteResultSet& operator=(const SqliteResultSet&) = delete;

    const std::vector<Column>& columns() const override { return columns_; }
    bool advance() override;
    void read(std::size_t column, CellSink& out) override;
    bool statements_follow() const override;

private:
    StatementLocks& locks() const { return *ending_.locks(); }

    StatementEnd ending_;  // declared before the statement: runs after it is reset or finalized
    sqlite3* db_;
    StmtHandle stmt_;
    std::size_t rest_at_;
    bool pragma_;
    std::vector<Column> columns_;
    std::vector<bool> date_columns_;  // text in these may be read as a point in time
    int pending_step_;  // the first step's result, not yet taken by advance(); 0 once taken
    bool finished_;
    std::string rest_;                     // the statements after the first
    std::weak_ptr<StatementCache> cache_;  // gone when the connection is
    std::string text_;                     // the whole text, when the statement may be kept
};

}  // namespace velq::sql::sqlite
