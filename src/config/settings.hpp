#pragma once
// Process-wide settings. Written once during start-up, before the server listens,
// and only read afterwards, so nothing here is locked.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/version.hpp"
#include "platform/sql/database.hpp"

namespace velq::config {

inline constexpr std::string_view AppName = "VELQ";
// AppVersion comes from config/version.hpp.

extern bool Debug;
// ACCESS_LOG=yes (exactly): a log line per request, and valid X-Request-Id
// values are echoed in the replies.
extern bool AccessLog;
// CORS_ORIGINS: the origins whose browsers may call us (blanks around each cut
// off, empty pieces dropped); "*" admits every origin. Empty: no CORS at all.
extern std::vector<std::string> CorsOrigins;
// ADMIN_ADDRESS: host:port of the listener for /metrics and /ready; empty: none.
extern std::string AdminAddress;
extern std::string ServerHost;
extern std::string ServerPort;
extern std::vector<std::string> ApiKeys;
extern std::string AppUrl;
extern std::string DbDriver;
extern std::string DbHost;
extern std::string DbPort;
extern std::string DbDatabase;
extern std::string DbUsername;
extern std::string DbPassword;
extern std::string DbSslMode;   // DB_SSLMODE: libpq's sslmode, "disable" when unset
extern std::string DbPoolSize;  // DB_POOL_SIZE: most connections open at once
extern std::string RequestMemoryMib;  // REQUEST_MEMORY_MIB: request bytes held at once
extern std::string DbStatementTimeout;  // DB_STATEMENT_TIMEOUT: longest a statement may run, in ms
extern std::string ShutdownDelay;       // SHUTDOWN_DELAY: from SIGTERM until new connections stop, in ms
extern std::unique_ptr<sql::Database> Database;
// API_KEYS_READ_ONLY: keys whose statements run on a read-only pool of their own,
// which connects as DB_READ_ONLY_USERNAME; DB_READ_ONLY_HOST, _PORT, _DATABASE
// default to the main settings.
extern std::vector<std::string> ApiKeysReadOnly;
extern std::string DbReadOnlyHost;
extern std::string DbReadOnlyPort;
extern std::string DbReadOnlyDatabase;
extern std::string DbReadOnlyUsername;
extern std::string DbReadOnlyPassword;
extern std::unique_ptr<sql::Database> ReadOnlyDatabase;  // only with API_KEYS_READ_ONLY

inline constexpr std::size_t default_pool_size = 16;
inline constexpr std::size_t default_request_memory_mib = 256;
// The longest statement time limit, from DB_STATEMENT_TIMEOUT or a request: a day.
inline constexpr std::int64_t max_statement_timeout_ms = 86'400'000;
// The longest SHUTDOWN_DELAY: a minute.
inline constexpr std::int64_t max_shutdown_delay_ms = 60'000;

// Reads the environment into the settings, in a fixed order.
void Load();
// The message of the first check that fails, in the fixed order of checks.
std::optional<std::string> Check();
// DB_POOL_SIZE as a number (valid after Check passed).
std::size_t PoolSize();
// REQUEST_MEMORY_MIB in bytes (valid after Check passed).
std::size_t RequestMemoryLimit();
// DB_STATEMENT_TIMEOUT; zero for no limit (valid after Check passed).
std::chrono::milliseconds StatementTimeout();
// SHUTDOWN_DELAY; zero for none (valid after Check passed).
std::chrono::milliseconds ShutdownDelayTime();
// A DB_READ_ONLY_ setting, or the main one it defaults to.
const std::string& ReadOnlyOr(const std::string& read_only, const std::string& main);

// A whole number of milliseconds from `min` to `max`, in ASCII digits only; empty
// for anything else.
std::optional<std::int64_t> ParseMilliseconds(std::string_view text, std::int64_t min,
                                              std::int64_t max = max_statement_timeout_ms);

// ADMIN_ADDRESS cut into host (brackets kept for IPv6) and port; empty unless it
// is a host, a colon and a port from 1 to 65535.
struct HostPort {
    std::string host;
    std::string port;
};
std::optional<HostPort> SplitHostPort(std::string_view address);

// Cuts CORS_ORIGINS at every comma, each origin trimmed of blanks, empty ones dropped.
std::vector<std::string> SplitOrigins(std::string_view text);

// Cuts API_KEYS at every comma; pieces stay as cut, empty ones included.
std::vector<std::string> SplitApiKeys(std::string_view text);

}  // namespace velq::config
