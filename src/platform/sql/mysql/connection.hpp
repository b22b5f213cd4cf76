#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sql/driver.hpp"
#include "platform/sql/mysql/handles.hpp"
#include "platform/sql/mysql/session_reset.hpp"

namespace velq::sql::mysql {

// One MariaDB connection, statements in the text protocol, or prepared when
// they come with parameters. `database` is the
// default database it was opened with ("" for none).
class MysqlConnection final : public Connection {
public:
    MysqlConnection(MysqlHandle mysql, std::string database, bool read_only = false);
    // What every session starts with (read-only when asked), after connecting and after each reset.
    MaybeError begin_session();
    ~MysqlConnection() override;
    MysqlConnection(const MysqlConnection&) = delete;
    MysqlConnection& operator=(const MysqlConnection&) = delete;

    MaybeError execute(std::string_view statement) override;
    Result<std::unique_ptr<ResultSet>> query(std::string_view statement) override;
    MaybeError execute_bound(std::string_view statement, const Params& params) override;
    Result<std::unique_ptr<ResultSet>> query_bound(std::string_view statement, const Params& params) override;
    // SET SESSION max_statement_time; the reset sets it back to the server's default.
    MaybeError limit_time(std::chrono::milliseconds limit) override;
    // Sends COM_RESET_CONNECTION without waiting; usable() reads its answer.
    bool reset() override;
    bool usable() override;

private:
    MaybeError send(std::string_view statement);
    Error fail();
    Result<StmtHandle> prepare_and_run(std::string_view statement, const Params& params);

    MysqlHandle mysql_;
    std::string database_;
    bool read_only_ = false;
    SessionReset session_reset_;
    bool lost_ = false;
    bool database_may_differ_ = false;  // a statement since the last reset may have left it
};

}  // namespace velq::sql::mysql
