/*
 * Holds the process-wide settings and turns environment text into values the server can use. Load
 * copies the variables, cutting only the lists and the yes/no switches; Check then tests the
 * combination and returns the first complaint. Numeric settings stay text, so Check and the
 * accessors parse them with the same helpers and agree on what is valid. The order is Load, Check,
 * then the accessors; main opens the databases after Check and stores them here.
 */
#include "config/settings.hpp"

#include <cstdlib>

#include "platform/text/pieces.hpp"
#include "platform/text/trim.hpp"

namespace velq::config {

bool Debug = false;
bool AccessLog = false;
std::vector<std::string> CorsOrigins;
std::string AdminAddress;
std::string ServerHost;
std::string ServerPort;
std::vector<std::string> ApiKeys;
std::string AppUrl;
std::string DbDriver;
std::string DbHost;
std::string DbPort;
std::string DbDatabase;
std::string DbUsername;
std::string DbPassword;
std::string DbSslMode;
std::string DbPoolSize;
std::string RequestMemoryMib;
std::string DbStatementTimeout;
std::string ShutdownDelay;
// Null until main has opened the pool, which it does only after Check passed.
std::unique_ptr<sql::Database> Database;
std::vector<std::string> ApiKeysReadOnly;
std::string DbReadOnlyHost;
std::string DbReadOnlyPort;
std::string DbReadOnlyDatabase;
std::string DbReadOnlyUsername;
std::string DbReadOnlyPassword;
// Stays null without read-only keys; main.cpp tests it to count pools and size the worker threads.
std::unique_ptr<sql::Database> ReadOnlyDatabase;

namespace {

// An unset variable and one set to nothing both come back empty, so later tests for empty() cover
// the two cases alike.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A whole number from 1 to 999999; `fallback` when the text is empty.
std::optional<std::size_t> parse_count(const std::string& text, std::size_t fallback) {
    if (text.empty()) return fallback;
    // Six characters bound the value at 999999, so the sum below cannot overflow. Leading zeros
    // count too: "0000016" is refused.
    if (text.size() > 6) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (value == 0) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> SplitApiKeys(std::string_view text) {
    std::vector<std::string> keys;
    // Empty text must give an empty list, because Check finds missing keys by empty().
    if (text.empty()) return keys;
    text::for_each_piece(text, ',', [&](std::string_view key) { keys.emplace_back(key); });
    return keys;
}

std::optional<HostPort> SplitHostPort(std::string_view address) {
    // The last colon separates the port: "[::1]:9090" gives "[::1]" and "9090". A colon at the
    // very start is refused, so host has a first character to look at below.
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view host = address.substr(0, colon);
    const std::string_view port = address.substr(colon + 1);
    // An IPv6 host comes in brackets, so that its own colons are not the port's.
    const bool bracketed = host.front() == '[';
    // Brackets need something between them, so "[]" fails. Without brackets, a colon in the host
    // is refused: "::1:9090" would leave "::1" as the host.
    if (bracketed ? (host.size() < 3 || host.back() != ']') : host.find_first_of(":[]") != std::string_view::npos)
        return std::nullopt;
    // Five digits reach 99999 at most, which fits the sum; the range is tested afterwards.
    if (port.empty() || port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return HostPort{std::string(host), std::string(port)};
}

std::vector<std::string> SplitOrigins(std::string_view text) {
    std::vector<std::string> origins;
    text::for_each_piece(text, ',', [&](std::string_view piece) {
        // Trimming comes before the test for empty, so a piece of blanks alone is dropped: "a ,
        // ,b" gives "a" and "b".
        piece = text::trim(piece, text::blanks);
        if (!piece.empty()) origins.emplace_back(piece);
    });
    return origins;
}

// Judges nothing: bad or missing values are stored as they are and left for Check. main calls it
// after utils::EnvInitialize.
void Load() {
    ServerHost = env("SERVER_HOST");
    ServerPort = env("SERVER_PORT");
    ApiKeys = SplitApiKeys(env("API_KEYS"));
    AppUrl = env("APP_URL");
    DbDriver = env("DB_DRIVER");
    DbHost = env("DB_HOST");
    DbPort = env("DB_PORT");
    DbDatabase = env("DB_DATABASE");
    DbUsername = env("DB_USERNAME");
    DbPassword = env("DB_PASSWORD");
    // Only the exact text "yes" switches this on; "YES", "true" and "1" leave it off.
    Debug = env("DEBUG") == "yes";
    AccessLog = env("ACCESS_LOG") == "yes";
    CorsOrigins = SplitOrigins(env("CORS_ORIGINS"));
    AdminAddress = env("ADMIN_ADDRESS");
    DbSslMode = env("DB_SSLMODE");
    DbPoolSize = env("DB_POOL_SIZE");
    RequestMemoryMib = env("REQUEST_MEMORY_MIB");
    DbStatementTimeout = env("DB_STATEMENT_TIMEOUT");
    ShutdownDelay = env("SHUTDOWN_DELAY");
    ApiKeysReadOnly = SplitApiKeys(env("API_KEYS_READ_ONLY"));
    DbReadOnlyHost = env("DB_READ_ONLY_HOST");
    DbReadOnlyPort = env("DB_READ_ONLY_PORT");
    DbReadOnlyDatabase = env("DB_READ_ONLY_DATABASE");
    DbReadOnlyUsername = env("DB_READ_ONLY_USERNAME");
    DbReadOnlyPassword = env("DB_READ_ONLY_PASSWORD");
}

std::optional<std::string> Check() {
    // With sqlite, host, port, username and password may be missing, but DB_DATABASE is still
    // required.
    const bool sqlite = DbDriver == "sqlite";
    auto required = [](const char* name) { return std::string("Environment variable ") + name + " is required"; };
    if (ServerHost.empty()) return required("SERVER_HOST");
    if (ServerPort.empty()) return required("SERVER_PORT");
    if (DbDriver.empty()) return required("DB_DRIVER");
    if (!sqlite && DbHost.empty()) return required("DB_HOST");
    if (!sqlite && DbPort.empty()) return required("DB_PORT");
    if (DbDatabase.empty()) return required("DB_DATABASE");
    if (!sqlite && DbUsername.empty()) return required("DB_USERNAME");
    if (!sqlite && DbPassword.empty()) return required("DB_PASSWORD");
    // Either list is enough, so a server with read-only keys alone can start.
    if (ApiKeys.empty() && ApiKeysReadOnly.empty()) return std::string("No API KEYS");
    if (!ApiKeysReadOnly.empty()) {
        // The database user is what keeps these keys from writing: it must be given.
        auto required_too = [](const char* name) {
            return std::string("Environment variable ") + name + " is required with API_KEYS_READ_ONLY";
        };
        if (!sqlite && DbReadOnlyUsername.empty()) return required_too("DB_READ_ONLY_USERNAME");
        if (!sqlite && DbReadOnlyPassword.empty()) return required_too("DB_READ_ONLY_PASSWORD");
        for (const std::string& key : ApiKeysReadOnly) {
            for (const std::string& other : ApiKeys) {
                // Empty pieces, which SplitApiKeys keeps, do not count as a shared key: "a," and
                // "b," pass together.
                if (!key.empty() && key == other)
                    return std::string("An API key is listed in both API_KEYS and API_KEYS_READ_ONLY");
            }
        }
    }
    // Only validity matters here; the number is thrown away and parsed again by PoolSize. Unset
    // text passes through the default.
    if (!parse_count(DbPoolSize, default_pool_size))
        return std::string("Environment variable DB_POOL_SIZE must be a whole number from 1 to 999999");
    if (!parse_count(RequestMemoryMib, default_request_memory_mib))
        return std::string("Environment variable REQUEST_MEMORY_MIB must be a whole number from 1 to 999999");
    // ParseMilliseconds refuses empty text, but an unset limit is allowed, so emptiness is tested
    // first. Zero is accepted and means the same as unset.
    if (!DbStatementTimeout.empty() && !ParseMilliseconds(DbStatementTimeout, 0))
        return std::string("Environment variable DB_STATEMENT_TIMEOUT must be a whole number of milliseconds "
                           "from 0 to 86400000");
    if (!ShutdownDelay.empty() && !ParseMilliseconds(ShutdownDelay, 0, max_shutdown_delay_ms))
        return std::string("Environment variable SHUTDOWN_DELAY must be a whole number of milliseconds "
                           "from 0 to 60000");
    if (!AdminAddress.empty() && !SplitHostPort(AdminAddress))
        return std::string("Environment variable ADMIN_ADDRESS must be host:port with a port from 1 to 65535, "
                           "e.g. 127.0.0.1:9090 or [::1]:9090");
    return std::nullopt;
}

// Returns a reference to one of its arguments, so both must outlive its use; a temporary would
// leave it dangling.
const std::string& ReadOnlyOr(const std::string& read_only, const std::string& main) {
    return read_only.empty() ? main : read_only;
}

// Parses on each call. The last fallback applies only to text that Check would have refused.
std::size_t PoolSize() { return parse_count(DbPoolSize, default_pool_size).value_or(default_pool_size); }

std::chrono::milliseconds StatementTimeout() {
    if (DbStatementTimeout.empty()) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(ParseMilliseconds(DbStatementTimeout, 0).value_or(0));
}

std::chrono::milliseconds ShutdownDelayTime() {
    if (ShutdownDelay.empty()) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(ParseMilliseconds(ShutdownDelay, 0, max_shutdown_delay_ms).value_or(0));
}

std::optional<std::int64_t> ParseMilliseconds(std::string_view text, std::int64_t min, std::int64_t max) {
    // Eight characters are just enough for the default maximum, 86400000, and keep the sum far
    // from overflow. A sign or a blank fails the digit test, so "-5" and " 5" give nothing.
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max) return std::nullopt;
    return value;
}

std::size_t RequestMemoryLimit() {
    // The shift turns mebibytes into bytes and applies after value_or: the default 256 becomes
    // 268435456. The largest accepted count, 999999, gives more than 32 bits can hold.
    return parse_count(RequestMemoryMib, default_request_memory_mib).value_or(default_request_memory_mib) << 20;
}

}  // namespace velq::config
