#include "platform/sql/mysql/connect_steps.hpp"

#include <arpa/inet.h>

#include <string>
#include <utility>

#include "platform/sql/mysql/client_handle.hpp"
#include "platform/sql/mysql/errors.hpp"
#include "platform/sql/mysql/text_steps.hpp"

namespace velq::sql::mysql {

bool is_address_literal(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

MysqlConnectSteps::MysqlConnectSteps(Options options, bool read_only)
    : options_(std::move(options)), read_only_(read_only) {
    const auto port = parse_port(options_.port);
    if (!port) {
        fail(Error{"mysql: invalid port \"" + options_.port + "\""});
        return;
    }
    port_ = *port;
    mysql_ = new_handle(Calls::in_steps);
    if (!mysql_) fail(Error{"mysql: out of memory"});
}

MysqlConnectSteps::~MysqlConnectSteps() {
    while (waiting_ != 0) {
        block_on(socket_wait(mysql_.get(), waiting_));
        waiting_ = mysql_real_connect_cont(&returned_, mysql_.get(), waiting_);
    }
}

void MysqlConnectSteps::fail(Error failure) {
    failure_ = std::move(failure);
    connection_.reset();
    stage_ = Stage::finished;
}

SocketWait MysqlConnectSteps::step() {
    for (;;) {
        switch (stage_) {
            case Stage::connecting:
                waiting_ = waiting_ != 0
                               ? mysql_real_connect_cont(&returned_, mysql_.get(), waiting_)
                               : mysql_real_connect_start(&returned_, mysql_.get(), or_null(options_.host),
                                                          options_.username.c_str(), options_.password.c_str(),
                                                          or_null(options_.database), port_, nullptr,
                                                          CLIENT_MULTI_STATEMENTS);
                if (waiting_ != 0) return socket_wait(mysql_.get(), waiting_);
                if (returned_ == nullptr) {
                    fail(Error{last_error(mysql_.get())});
                    break;
                }
                connection_ = std::make_unique<MysqlConnection>(std::move(mysql_), options_, read_only_);
                if (connection_->session_start().empty()) {
                    stage_ = Stage::finished;
                } else if (MaybeError failed = connection_->begin(connection_->session_start(), nullptr, false)) {
                    fail(std::move(*failed));
                } else {
                    stage_ = Stage::starting_session;
                }
                break;
            case Stage::starting_session:
                if (SocketWait wait = connection_->step()) return wait;
                if (MaybeError failed = connection_->take_outcome()) {
                    fail(std::move(*failed));
                } else {
                    stage_ = Stage::finished;
                }
                break;
            case Stage::finished:
                return {};
        }
    }
}

Result<std::unique_ptr<Connection>> MysqlConnectSteps::take() {
    if (failure_) return std::move(*failure_);
    if (!connection_) return Error{"mysql: the connection is not made yet"};
    return std::unique_ptr<Connection>(std::move(connection_));
}

}  // namespace velq::sql::mysql
