#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sql/driver.hpp"
#include "platform/sql/postgresql/handles.hpp"
#include "platform/sql/postgresql/pending_statement.hpp"

namespace velq::sql::postgresql {

// One libpq connection, statements in the simple query protocol, or in the
// extended one when they come with parameters; query rows arrive one at a time
// (single-row mode).
class PgConnection final : public Connection {
public:
    explicit PgConnection(ConnHandle conn);
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    MaybeError execute(std::string_view statement) override;
    Result<std::unique_ptr<ResultSet>> query(std::string_view statement) override;
    MaybeError execute_bound(std::string_view statement, const Params& params) override;
    Result<std::unique_ptr<ResultSet>> query_bound(std::string_view statement, const Params& params) override;
    // SET statement_timeout; the DISCARD ALL of reset() sets it back.
    MaybeError limit_time(std::chrono::milliseconds limit) override;
    // Sends DISCARD ALL without waiting; usable() reads its answer before reuse.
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
    static void on_notice(void* self, const PGresult* notice);

    // Sends the statement, through the unnamed prepared statement when `params` is given.
    MaybeError send(std::string_view statement, const Params* params);

    ConnHandle conn_;
    std::optional<PendingStatement> pending_;  // begun, its outcome not yet taken
    // A statement begun while the reset's answer was still on its way: it is sent
    // once that answer has been read.
    struct Queued {
        std::string statement;
        const Params* params;
        bool wants_rows;
    };
    std::optional<Queued> queued_;
    std::optional<PendingStatement> finishing_reset_;
    MaybeError queued_failure_;  // the reset failed, or the queued statement could not be sent
    // What the server said when it announced, while we were idle, that it is
    // closing this session.
    std::optional<std::string> closing_message_;
    bool reset_pending_ = false;  // a DISCARD ALL is on its way
    bool unsafe_to_reuse_ = false;  // a cancel request may still be on its way
};

}  // namespace velq::sql::postgresql
