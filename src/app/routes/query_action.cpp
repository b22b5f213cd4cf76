#include "api/response.hpp"
#include "app/helpers/service_metrics.hpp"
#include "app/routes/routes.hpp"
#include "config/settings.hpp"
#include <chrono>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/json/scalar_array.hpp"
#include "platform/log/logger.hpp"
#include "platform/text/ascii.hpp"
#include "utils/req.hpp"

namespace velq::routes {
namespace {

// The characters whose upper-case form is each letter of "SELECT ": only ASCII,
// plus U+017F (long s), whose upper case is S.
bool upper_case_matches(std::string_view statement, std::size_t& at, char expected) {
    // On a match `at` moves past the character, by one byte for ASCII and two for the long s, so
    // the next letter is looked for in the right place.
    if (at >= statement.size()) return false;
    unsigned char c = static_cast<unsigned char>(statement[at]);
    if (c < 0x80) {
        ++at;
        return text::to_upper(static_cast<char>(c)) == expected;
    }
    if (expected == 'S' && statement.substr(at, 2) == "\xC5\xBF") {
        at += 2;
        return true;
    }
    return false;
}

const json::Value empty = json::Map{};

// Null is the one alternative that needs translating, as the JSON and SQL sides have separate
// types for it; the others are moved across as they are.
sql::Param to_param(json::Scalar&& value) {
    return std::visit(
        [](auto&& held) -> sql::Param {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, json::Null>) return sql::Null{};
            else return std::move(held);
        },
        std::move(value));
}

// Counts the slots plus the bytes of string values: two parameters, one of them a string of 10
// bytes, give 2 * sizeof(sql::Param) + 10.
std::size_t held_bytes(const sql::Params& params) {
    std::size_t bytes = params.size() * sizeof(sql::Param);
    for (const sql::Param& param : params)
        if (const auto* text = std::get_if<std::string>(&param)) bytes += text->size();
    return bytes;
}

// With this many other requests in flight, a write that keeps the file to itself
// on this network thread holds them up: it goes to the workers, where writes that
// come together share a commit (Database::gathers).
constexpr std::size_t busy_server = 2;

}  // namespace

// All or nothing: a text that does not read as an array of scalars gives nullopt, never a partial
// list.
std::optional<sql::Params> readParams(std::string_view text) {
    json::ScalarArray read = json::read_scalar_array(text);
    if (!read.ok()) return std::nullopt;
    sql::Params params;
    params.reserve(read.values.size());
    for (json::Scalar& value : read.values) params.push_back(to_param(std::move(value)));
    return params;
}

// Goes by the first seven characters alone, with no trimming. "select 1" counts, but " SELECT 1",
// "SELECT" followed by a line feed, and "WITH ..." do not, and are run as commands.
bool isSelectStatement(std::string_view statement) {
    std::size_t at = 0;
    for (char expected : std::string_view("SELECT "))
        if (!upper_case_matches(statement, at, expected)) return false;
    return true;
}

void queryAction(http::ResponseWriter& writer, http::Request& request) {
    writer.tags.route = "query";
    std::string statement = utils::Req(request, "sql", "");
    if (statement.empty()) return api::Respond(writer, request, "error", "'sql' is required parameter", empty);
    // DB_STATEMENT_TIMEOUT, lowered (never raised) by the request's `timeout_ms`.
    std::chrono::milliseconds time_limit = config::StatementTimeout();
    if (const std::string timeout = utils::Req(request, "timeout_ms", ""); !timeout.empty()) {
        const std::optional<std::int64_t> asked = config::ParseMilliseconds(timeout, 1);
        if (!asked) {
            return api::Respond(writer, request, "error",
                                "'timeout_ms' must be a whole number of milliseconds from 1 to 86400000", empty);
        }
        if (time_limit.count() == 0 || *asked < time_limit.count()) time_limit = std::chrono::milliseconds(*asked);
    }
    // Without `params` (or with it empty) the statement text runs as it always has.
    std::optional<sql::Params> params;
    if (const std::string text = utils::Req(request, "params", ""); !text.empty()) {
        params = readParams(text);
        if (!params) {
            return api::Respond(writer, request, "error",
                                "'params' must be a JSON array of strings, numbers, true, false or null", empty);
        }
        if (config::Debug) log::print(statement + " params " + text);
    } else if (config::Debug) {
        log::print(statement);
    }
    const std::size_t size = statement.size() + (params ? held_bytes(*params) : 0);
    // A read-only key reaches only its own pool, whatever the request says.
    sql::Database& database = request.read_only ? *config::ReadOnlyDatabase : *config::Database;
    if (database.nonblocking()) {
        return writer.defer_async(
            [&database, statement = std::move(statement), params = std::move(params), time_limit](
                http::ResponseWriter& writer, http::Request& request, http::Resume resume) mutable {
                runStatementAsync(writer, request, database, std::move(statement), std::move(params), time_limit,
                                  std::move(resume));
            },
            size);
    }
    if (database.quick_tries()) {
        const sql::StatementOptions options{.params = params ? &*params : nullptr, .time_limit = time_limit};
        const bool to_group = request.others_in_flight >= busy_server && database.gathers(statement, options);
        if (!to_group && tryStatementNow(writer, request, database, statement, options, size)) return;
    }
    writer.defer([statement = std::move(statement), params = std::move(params), time_limit](
                     http::ResponseWriter& writer, http::Request& request) {
        runStatement(writer, request, statement, {.params = params ? &*params : nullptr, .time_limit = time_limit});
    }, size);
}

void runStatement(http::ResponseWriter& writer, const http::Request& request, std::string_view statement,
                  const sql::StatementOptions& options) {
    // A read-only key reaches only its own pool, whatever the request says.
    sql::Database& database = request.read_only ? *config::ReadOnlyDatabase : *config::Database;
    // The time covers making the reply as well as running the statement.
    const auto started = std::chrono::steady_clock::now();
    const bool query = isSelectStatement(statement);
    if (query) selectQuery(writer, request, database, statement, options);
    else replyToCommand(writer, request, database.execute(statement, options));
    // Has to come after the reply, because the failure is read from the tag that replying leaves
    // on the writer.
    observeStatement(query, writer, started);
}

// A statement counts as failed only if its reply was tagged "error" by now, so a path that reports
// a failure has to set that tag.
void observeStatement(bool query, const http::ResponseWriter& writer, std::chrono::steady_clock::time_point started) {
    if (helpers::ServiceMetrics* metrics = helpers::Metrics())
        metrics->ObserveStatement(query, writer.tags.outcome == "error", std::chrono::steady_clock::now() - started);
}

void replyToCommand(http::ResponseWriter& writer, const http::Request& request, sql::MaybeError failure) {
    if (!failure) return api::Respond(writer, request, "success", "Query successful", empty);

    // A failed command is written straight out as JSON and a line feed, never as JSONP,
    // and with no content type of its own (so it goes out as plain text, never sniffed).
    writer.set_header("X-Content-Type-Options", "nosniff");
    // Set by hand because this path bypasses api::Respond. It sets no error status either, so
    // without the tag observeStatement would count the command as a success.
    writer.tags.outcome = "error";
    std::string body;
    api::Encode(body, api::Response{"error", failure->message, empty});
    body.push_back('\n');
    writer.write_owned(std::move(body));
}

}  // namespace velq::routes
