#include "platform/sql/mysql/statement_kill.hpp"

#include <poll.h>

#include <string>

#include "platform/sql/mysql/client_handle.hpp"

namespace velq::sql::mysql {

namespace {

// A server that restarted has closed its end; its successor numbers connections from
// one again, so the thread id may now name somebody else's.
bool closed_by_server(int socket) {
    pollfd watched{socket, POLLRDHUP, 0};
    return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

bool StatementKill::operator()(MYSQL* connection) const {
    if (login == nullptr || closed_by_server(static_cast<int>(mysql_get_socket(connection)))) return false;
    const auto port = parse_port(login->port);
    MysqlHandle mysql = new_handle(Calls::waiting);
    if (!port || !mysql) return false;
    // A server that does not answer soon leaves the rest to be read, as without the kill.
    const unsigned int seconds = 5;
    mysql_options(mysql.get(), MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
    mysql_options(mysql.get(), MYSQL_OPT_READ_TIMEOUT, &seconds);
    mysql_options(mysql.get(), MYSQL_OPT_WRITE_TIMEOUT, &seconds);
    if (mysql_real_connect(mysql.get(), or_null(login->host), login->username.c_str(), login->password.c_str(),
                           nullptr, *port, nullptr, 0) == nullptr) {
        return false;
    }
    const std::string kill = "KILL QUERY " + std::to_string(mysql_thread_id(connection));
    return mysql_real_query(mysql.get(), kill.data(), kill.size()) == 0;
}

}  // namespace velq::sql::mysql
