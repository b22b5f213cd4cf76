#pragma once

#include <mysql.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/cell_result_set.hpp"
#include "platform/sql/mysql/columns.hpp"
#include "platform/sql/mysql/handles.hpp"
#include "platform/sql/mysql/local_time.hpp"
#include "platform/sql/mysql/results.hpp"
#include "platform/sql/mysql/statement_kill.hpp"
#include "platform/sql/mysql/text_steps.hpp"

namespace velq::sql::mysql {

// Hands the text of a value of the column (`kind`, `type_name`) on to `out`, as
// the kind asks: text, bytes, or a point in local time (at its offset, from
// `offsets`).
void read_cell(ValueKind kind, const std::string& type_name, std::string_view text, LocalZoneOffsets& offsets,
               CellSink& out);

// A result streamed row by row from the connection (mysql_use_result). Once its
// rows are read, the results of the later statements of the text are read too,
// and the first of them to fail is the error. The connection must outlive it;
// closing drains the rest of the rows and any further results, so the connection
// is idle again, after ending the statement through `kill` when rows are left.
class MysqlResultSet final : public CellResultSet {
public:
    // result may be null for a statement that produced no result set.
    MysqlResultSet(MYSQL* mysql, ResultHandle result, StatementKill kill = {});
    ~MysqlResultSet() override;
    MysqlResultSet(const MysqlResultSet&) = delete;
    MysqlResultSet& operator=(const MysqlResultSet&) = delete;

    const std::vector<Column>& columns() const override { return columns_; }
    bool advance() override;
    void read(std::size_t column, CellSink& out) override;
    // Fetches the next row, or reads the later results, as far as the socket allows.
    SocketWait ready() override;

private:
    MYSQL* mysql_;
    ResultHandle result_;
    StatementKill kill_;
    int fetching_ = 0;        // the status of a fetch left part-way
    MYSQL_ROW fetched_ = nullptr;
    bool have_fetched_ = false;  // fetched_ is the next row, not yet the current one
    std::optional<TextSteps> rest_;  // the later results, once the rows are read
    std::vector<Column> columns_;
    std::vector<ValueKind> kinds_;
    LocalZoneOffsets offsets_;
    MYSQL_ROW row_ = nullptr;  // the current row and the sizes of its values
    const unsigned long* lengths_ = nullptr;
    bool done_ = false;
};

}  // namespace velq::sql::mysql
