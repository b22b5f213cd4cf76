#include "platform/sql/mysql/client_handle.hpp"

#include <charconv>

namespace velq::sql::mysql {

std::optional<unsigned int> parse_port(const std::string& text) {
    unsigned int port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || port > 65535) {
        return std::nullopt;
    }
    return port;
}

MysqlHandle new_handle(Calls calls) {
    MysqlHandle mysql{mysql_init(nullptr)};
    if (!mysql) return nullptr;
    mysql_options(mysql.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const my_bool reconnect = 0;  // a silent reconnect would lose session state
    mysql_options(mysql.get(), MYSQL_OPT_RECONNECT, &reconnect);
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(mysql.get(), MYSQL_OPT_PROTOCOL, &protocol);
    // LOAD DATA LOCAL would let any API key holder read this machine's files.
    const unsigned int local_infile = 0;
    mysql_options(mysql.get(), MYSQL_OPT_LOCAL_INFILE, &local_infile);
    // Lets the connect, statements and the session reset run without waiting.
    if (calls == Calls::in_steps && mysql_options(mysql.get(), MYSQL_OPT_NONBLOCK, nullptr) != 0) return nullptr;
    return mysql;
}

}  // namespace velq::sql::mysql
