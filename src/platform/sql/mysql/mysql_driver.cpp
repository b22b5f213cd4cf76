#include "platform/sql/mysql/mysql_driver.hpp"

#include <charconv>
#include <optional>
#include <string>
#include <utility>

#include "platform/sql/mysql/connection.hpp"
#include "platform/sql/mysql/errors.hpp"
#include "platform/sql/mysql/handles.hpp"

namespace velq::sql::mysql {
namespace {

std::optional<unsigned int> parse_port(const std::string& text) {
    unsigned int port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || port > 65535) {
        return std::nullopt;
    }
    return port;
}

const char* or_null(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

class MysqlDriver final : public Driver {
public:
    MysqlDriver(Options options, bool read_only) : options_(std::move(options)), read_only_(read_only) {
        // mysql_init would do this lazily, but not safely from several threads at once.
        mysql_library_init(0, nullptr, nullptr);
    }

    Result<std::unique_ptr<Connection>> connect() override {
        const auto port = parse_port(options_.port);
        if (!port) return Error{"mysql: invalid port \"" + options_.port + "\""};

        MysqlHandle mysql{mysql_init(nullptr)};
        if (!mysql) return Error{"mysql: out of memory"};
        mysql_options(mysql.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const my_bool reconnect = 0;  // a silent reconnect would lose session state
        mysql_options(mysql.get(), MYSQL_OPT_RECONNECT, &reconnect);
        const unsigned int protocol = MYSQL_PROTOCOL_TCP;
        mysql_options(mysql.get(), MYSQL_OPT_PROTOCOL, &protocol);
        // LOAD DATA LOCAL would let any API key holder read this machine's files.
        const unsigned int local_infile = 0;
        mysql_options(mysql.get(), MYSQL_OPT_LOCAL_INFILE, &local_infile);
        // Lets statements and the session reset run without waiting (text_steps.hpp, session_reset.hpp).
        if (mysql_options(mysql.get(), MYSQL_OPT_NONBLOCK, nullptr) != 0) return Error{"mysql: out of memory"};

        if (!mysql_real_connect(mysql.get(), or_null(options_.host), options_.username.c_str(),
                                options_.password.c_str(), or_null(options_.database), *port, nullptr,
                                CLIENT_MULTI_STATEMENTS)) {
            return Error{last_error(mysql.get())};
        }
        auto connection = std::make_unique<MysqlConnection>(std::move(mysql), options_.database, read_only_);
        if (MaybeError failed = connection->begin_session()) return std::move(*failed);
        return std::unique_ptr<Connection>(std::move(connection));
    }

    bool nonblocking() const override { return true; }

private:
    Options options_;
    bool read_only_;
};

}  // namespace

std::unique_ptr<Driver> make_driver(Options options, bool read_only) {
    return std::make_unique<MysqlDriver>(std::move(options), read_only);
}

}  // namespace velq::sql::mysql
