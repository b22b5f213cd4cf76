/*
 * Turns libpq failures into error texts, preferring what the result itself says and falling back
 * to the connection's last message.
 */
#include "platform/sql/postgresql/errors.hpp"

#include <string_view>

#include "platform/text/trim.hpp"

namespace velq::sql::postgresql {
namespace {

// libpq ends its own messages with a line feed.
std::string_view trim_end(const char* message) { return text::trim_back(message ? message : "", "\n "); }

std::string prefixed(std::string_view message) {
    std::string text = kErrorPrefix;
    // An empty message still gives a readable text, "pq: unknown error".
    text += message.empty() ? std::string_view("unknown error") : message;
    return text;
}

}  // namespace

std::string connection_error(const PGconn* conn) {
    return prefixed(trim_end(PQerrorMessage(conn)));
}

std::string result_error(const PGconn* conn, const PGresult* result) {
    if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)) {
        return prefixed(primary);
    }
    std::string_view own = trim_end(PQresultErrorMessage(result));
    // A null result has no text either, so it too ends up with the connection's message.
    return own.empty() ? connection_error(conn) : prefixed(own);
}

}  // namespace velq::sql::postgresql
