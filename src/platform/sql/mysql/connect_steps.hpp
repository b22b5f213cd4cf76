#pragma once
// A new MariaDB connection made without blocking: Connector/C's connect calls in
// their non-blocking form, then what the session starts with. The blocking
// connect is the same steps with waits between them.

#include <mysql.h>

#include <memory>

#include "platform/sql/driver.hpp"
#include "platform/sql/mysql/connection.hpp"
#include "platform/sql/mysql/handles.hpp"
#include "platform/sql/mysql/mysql_driver.hpp"

namespace velq::sql::mysql {

// Whether connecting to `host` needs no name looked up (the client would block
// on the lookup): an IPv4 or IPv6 address.
bool is_address_literal(const std::string& host);

class MysqlConnectSteps final : public ConnectSteps {
public:
    MysqlConnectSteps(Options options, bool read_only);
    MysqlConnectSteps(const MysqlConnectSteps&) = delete;
    MysqlConnectSteps& operator=(const MysqlConnectSteps&) = delete;
    // A connect left part-way must end before the handle can be closed.
    ~MysqlConnectSteps() override;

    SocketWait step() override;
    Result<std::unique_ptr<Connection>> take() override;

private:
    enum class Stage { connecting, starting_session, finished };
    void fail(Error failure);

    const Options options_;
    const bool read_only_;
    unsigned int port_ = 0;
    MysqlHandle mysql_;
    std::unique_ptr<MysqlConnection> connection_;
    Stage stage_ = Stage::connecting;
    int waiting_ = 0;  // the status of the connect left part-way
    MYSQL* returned_ = nullptr;
    MaybeError failure_;
};

}  // namespace velq::sql::mysql
