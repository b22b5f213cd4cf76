#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sql/driver.hpp"
#include "platform/sql/mysql/handles.hpp"
#include "platform/sql/mysql/mysql_driver.hpp"
#include "platform/sql/mysql/prepared_steps.hpp"
#include "platform/sql/mysql/session_reset.hpp"
#include "platform/sql/mysql/statement_kill.hpp"
#include "platform/sql/mysql/text_steps.hpp"

namespace velq::sql::mysql {

// One MariaDB connection, statements in the text protocol, or prepared when
// they come with parameters. `login` is what it was opened with, its database the
// default one ("" for none). Both kinds can be driven without blocking (begin,
// step); the blocking calls are the same steps with waits between them.
class MysqlConnection final : public Connection {
public:
    MysqlConnection(MysqlHandle mysql, Options login, bool read_only = false);
    // What every session starts with (read-only when asked), after connecting and
    // after each reset: the statement, none when there is nothing to do.
    std::string_view session_start() const;
    // Runs it.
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
    bool usable_without_waiting() override;

    bool nonblocking() const override { return true; }
    MaybeError begin(std::string_view statement, const Params* params, bool wants_rows) override;
    MaybeError begin_time_limit(std::chrono::milliseconds limit) override;
    SocketWait step() override;
    Result<std::unique_ptr<ResultSet>> take_rows() override;
    MaybeError take_outcome() override;

private:
    void send(std::string_view statement, const Params* params, bool wants_rows);
    // The statement begun while the reset was under way: sent, or failed as not sent.
    void send_queued();
    void drop_queued(std::string why);
    // Whether the idle connection's socket is still open and silent.
    bool quiet();
    // What the steps of the statement left: its failure, noting a lost connection.
    MaybeError take_failure();
    // How rows left unread end the statement, instead of being read to its end.
    StatementKill kill() const;

    MysqlHandle mysql_;
    Options login_;  // also for ending a statement from beside it
    bool read_only_ = false;
    SessionReset session_reset_;
    bool reset_pending_ = false;  // a reset was sent; its answer is read before the next statement
    bool lost_ = false;
    bool database_may_differ_ = false;  // a statement since the last reset may have left it

    // Begun, its outcome not yet taken: a text, or a statement with parameters.
    std::optional<TextSteps> pending_;
    std::optional<PreparedSteps> prepared_;
    // A statement begun while the reset's answer was still on its way: it is sent
    // once that answer has been read and the session begun again.
    struct Queued {
        std::string statement;
        const Params* params;
        bool wants_rows;
    };
    std::optional<Queued> queued_;
    bool finishing_reset_ = false;
    bool beginning_session_ = false;
    MaybeError queued_failure_;  // the reset or the session's start failed: the statement was not sent
};

}  // namespace velq::sql::mysql
