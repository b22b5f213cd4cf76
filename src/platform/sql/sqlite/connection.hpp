#pragma once

#include <memory>
#include <string_view>

#include "platform/sql/driver.hpp"
#include "platform/sql/sqlite/handles.hpp"
#include "platform/sql/sqlite/statement_cache.hpp"

namespace velq::sql::sqlite {

class SqliteConnection : public Connection {
public:
    // db has run its configured pragmas; what statements change from here on is watched.
    explicit SqliteConnection(DbHandle db);
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs every statement of the text in turn, stopping at the first failure.
    Status execute(std::string_view statement) override;
    // Reads the first statement of the text; the rest runs once its rows are read.
    Result<std::unique_ptr<ResultSet>> query(std::string_view statement) override;
    // Rolls back a transaction left open; false (close it) after a statement
    // changed the connection's own state (session_watch.hpp).
    bool reset() override;
    // A local file has no server that could have gone away.
    bool usable() override { return true; }
    // The page cache: each connection fills its own, up to 2 MB.
    void release_memory() override;

private:
    DbHandle db_;
    // Declared after the handle: its statements are finalized before the close.
    std::shared_ptr<StatementCache> statements_ = std::make_shared<StatementCache>();
    bool session_changed_ = false;
};

}  // namespace velq::sql::sqlite
