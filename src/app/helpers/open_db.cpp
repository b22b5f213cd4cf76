/*
 * Turns a driver name and login data into a database handle with a connection pool. Each branch
 * builds the driver for one kind of server or file, and the shared end wraps it in a pool sized
 * from the settings. Problems come back as an error value.
 */
#include "app/helpers/open_db.hpp"

#include "config/settings.hpp"
#include "platform/sql/mysql/mysql_driver.hpp"
#include "platform/sql/postgresql/postgresql_driver.hpp"
#include "platform/sql/sqlite/database_text.hpp"
#include "platform/sql/sqlite/sqlite_driver.hpp"

namespace velq::helpers {

sql::Result<std::unique_ptr<sql::Database>> OpenDb(const std::string& driver, const std::string& host,
                                                   const std::string& port, const std::string& database,
                                                   const std::string& username, const std::string& password,
                                                   bool read_only) {
    const sql::ServerLogin login{
        .host = host, .port = port, .database = database, .username = username, .password = password};
    std::unique_ptr<sql::Driver> client;
    // Names are compared exactly, so "SQLite" or an empty name ends in the error below. SQLite
    // uses only the database text; host, port and login are ignored.
    if (driver == "sqlite") {
        // Checked here so that bad options stop start-up instead of failing every statement.
        if (auto target = sql::sqlite::parse_database_text(database); !target)
            return sql::Error{"DB_DATABASE: " + target.error().message};
        client = sql::sqlite::make_driver({.database = database, .read_only = read_only});
    } else if (driver == "mysql") {
        client = sql::mysql::make_driver(login, read_only);
    } else if (driver == "postgres") {
        sql::postgresql::Options options{login};
        // An empty setting leaves the default of Options in place.
        if (!config::DbSslMode.empty()) options.sslmode = config::DbSslMode;
        options.read_only = read_only;
        client = sql::postgresql::make_driver(std::move(options));
    } else {
        // Kept byte for byte, misspelling included: operators and scripts match on it.
        return sql::Error{"database for driver " + driver + " could not be intialized"};
    }
    std::size_t size = config::PoolSize();
    // The idle limit equals the open limit, so it is never the tighter of the two.
    return std::make_unique<sql::Database>(std::move(client), sql::PoolOptions{.max_open = size, .max_idle = size});
}

}  // namespace velq::helpers
