#pragma once

#include <memory>
#include <string_view>

#include "platform/sql/driver.hpp"
#include "platform/sql/mysql/handles.hpp"
#include "platform/sql/mysql/session_reset.hpp"

namespace velq::sql::mysql {

// One MariaDB connection, statements in the text protocol.
class MysqlConnection final : public Connection {
public:
    explicit MysqlConnection(MysqlHandle mysql);
    ~MysqlConnection() override;
    MysqlConnection(const MysqlConnection&) = delete;
    MysqlConnection& operator=(const MysqlConnection&) = delete;

    Status execute(std::string_view statement) override;
    Result<std::unique_ptr<ResultSet>> query(std::string_view statement) override;
    // Sends COM_RESET_CONNECTION without waiting; usable() reads its answer.
    bool reset() override;
    bool usable() override;

private:
    Status send(std::string_view statement);
    Error fail();

    MysqlHandle mysql_;
    SessionReset session_reset_;
    bool lost_ = false;
};

}  // namespace velq::sql::mysql
