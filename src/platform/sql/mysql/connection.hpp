#pragma once

#include <memory>
#include <string_view>

#include "platform/sql/driver.hpp"
#include "platform/sql/mysql/handles.hpp"

namespace velq::sql::mysql {

// One MariaDB connection, statements in the text protocol.
class MysqlConnection final : public Connection {
public:
    explicit MysqlConnection(MysqlHandle mysql) : mysql_(std::move(mysql)) {}

    Status execute(std::string_view statement) override;
    Result<std::unique_ptr<ResultSet>> query(std::string_view statement) override;
    bool usable() override;

private:
    Status send(std::string_view statement);
    Error fail();

    MysqlHandle mysql_;
    bool lost_ = false;
};

}  // namespace velq::sql::mysql
