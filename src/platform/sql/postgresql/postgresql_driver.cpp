/*
 * Opens PostgreSQL sessions from one stored set of options and wraps each in a connection object.
 * The session settings travel in the startup options, so they are the session's defaults and a
 * later DISCARD ALL returns to them instead of losing them.
 */
#include "platform/sql/postgresql/postgresql_driver.hpp"

#include <string>
#include <utility>

#include "platform/sql/postgresql/connection.hpp"
#include "platform/sql/postgresql/errors.hpp"
#include "platform/sql/postgresql/handles.hpp"

namespace velq::sql::postgresql {
namespace {

// In libpq's "options" a blank separates arguments and a backslash escapes.
std::string escape_option_value(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        if (c == ' ' || c == '\\') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

class PgDriver final : public Driver {
public:
    explicit PgDriver(Options options) : options_(std::move(options)) {}

    // Blocks until the attempt succeeds or fails; only the finished connection can be driven
    // without blocking.
    Result<std::unique_ptr<Connection>> connect() override {
        // DateStyle ISO is the date form the value reader expects; a positive
        // extra_float_digits makes floats come back exactly.
        const std::string session = "-c TimeZone=" + escape_option_value(options_.time_zone) +
                                    " -c DateStyle=ISO -c extra_float_digits=1" +
                                    (options_.read_only ? " -c default_transaction_read_only=on" : "");
        // Matched with `values` by position and ended by a null in both, so an entry must be added
        // to or removed from both at the same place.
        const char* const keywords[] = {"host",    "port",     "dbname",          "user", "password",
                                        "sslmode", "client_encoding", "options", nullptr};
        // These pointers borrow from options_ and `session`, which both outlive the call.
        const char* const values[] = {options_.host.c_str(),     options_.port.c_str(),
                                      options_.database.c_str(), options_.username.c_str(),
                                      options_.password.c_str(), options_.sslmode.c_str(),
                                      "UTF8",                    session.c_str(),
                                      nullptr};
        // expand_dbname 0: the database name is a name, never a connection string.
        ConnHandle conn{PQconnectdbParams(keywords, values, 0)};
        if (!conn) return Error{std::string(kErrorPrefix) + "out of memory"};
        // A failed attempt still yields an object, which holds the reason; the text is copied out
        // before the handle closes it.
        if (PQstatus(conn.get()) != CONNECTION_OK) return Error{connection_error(conn.get())};
        return std::unique_ptr<Connection>(std::make_unique<PgConnection>(std::move(conn)));
    }

    bool nonblocking() const override { return true; }

private:
    Options options_;
};

}  // namespace

std::unique_ptr<Driver> make_driver(Options options) {
    return std::make_unique<PgDriver>(std::move(options));
}

}  // namespace velq::sql::postgresql
