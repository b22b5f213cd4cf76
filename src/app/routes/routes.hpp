#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/handler.hpp"
#include "platform/http/router.hpp"
#include "platform/sql/database.hpp"

namespace velq::routes {

class RowsReply;

// The route table: /health on the top level; everything else through the API key
// check into the sub-router. Only statements run on the worker pool.
std::unique_ptr<http::Router> Routes();

void healthCheckAction(http::ResponseWriter& writer, http::Request& request);
void homeAction(http::ResponseWriter& writer, http::Request& request);
void pageNotFound(http::ResponseWriter& writer, http::Request& request);
void queryAction(http::ResponseWriter& writer, http::Request& request);
// The statement of a /query request: runs on a worker thread, since it blocks.
// With params it runs alone, its placeholders bound to them.
void runStatement(http::ResponseWriter& writer, const http::Request& request, std::string_view statement,
                  const sql::StatementOptions& options = {});

// How long a statement may keep a network thread. A database whose statements
// run in this process (SQLite) has each tried there first, for up to this long,
// which spares two thread switches; one that takes longer, or would wait for a
// lock, another process or the disk, runs on a worker instead.
inline constexpr std::chrono::microseconds statement_now_budget{1000};

// That try: true when it made the reply (or handed the rest of a read to a
// worker), false when the statement did not run and nothing is done.
bool tryStatementNow(http::ResponseWriter& writer, const http::Request& request, sql::Database& database,
                     std::string_view statement, const sql::StatementOptions& options, std::size_t held_bytes);

// The same without blocking, on the connection's own thread, for a database
// whose statements can run that way.
void runStatementAsync(http::ResponseWriter& writer, const http::Request& request, sql::Database& database,
                       std::string statement, std::optional<sql::Params> params,
                       std::chrono::milliseconds time_limit, http::Resume resume);

// Counts a statement that started at `started` in the metrics, if they are kept;
// its reply in `writer` says whether it failed.
void observeStatement(bool query, const http::ResponseWriter& writer, std::chrono::steady_clock::time_point started);

// The admin listener's routes: /metrics and /ready, no key.
std::unique_ptr<http::Router> AdminRoutes();
void metricsAction(http::ResponseWriter& writer, http::Request& request);
// 200 when the database answers a trivial statement within a second, else 503 with its error.
void readyAction(http::ResponseWriter& writer, http::Request& request);

// Runs a query and replies with its rows, {"rows": [...]}, or with its error.
void selectQuery(http::ResponseWriter& writer, const http::Request& request, sql::Database& database,
                 std::string_view statement, const sql::StatementOptions& options = {});
// The reply to a query's rows, to be filled: JSON or JSONP as the request asks,
// logged whole with DEBUG.
std::unique_ptr<RowsReply> rowsReplyFor(sql::Rows rows, const http::Request& request);
// The reply to a query whose rows have been read up to the whole-reply limit
// (failing on the way when `failure` is given): the error envelope, or the rows,
// whole or with the rest to follow.
void replyWithRows(http::ResponseWriter& writer, const http::Request& request, std::unique_ptr<RowsReply> reply,
                   sql::MaybeError failure);
// The reply to a command: success, or its failure.
void replyToCommand(http::ResponseWriter& writer, const http::Request& request, sql::MaybeError failure);

// The `params` of a request, a JSON array of scalars, as values to bind; empty
// when the text is not such an array.
std::optional<sql::Params> readParams(std::string_view text);

// Whether the statement, upper-cased, begins with "SELECT ".
bool isSelectStatement(std::string_view statement);

}  // namespace velq::routes
