// VELQ: SQL over HTTP for holders of an API key.

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/helpers/access_log.hpp"
#include "app/helpers/open_db.hpp"
#include "app/helpers/service_metrics.hpp"
#include "app/helpers/shutting_down.hpp"
#include "app/middleware/authentication.hpp"
#include "app/routes/routes.hpp"
#include "config/settings.hpp"
#include "platform/http/server.hpp"
#include "platform/log/logger.hpp"
#include "utils/env.hpp"

namespace velq {
namespace {

// A start-up failure: the message and where start-up stopped, then exit status 2.
[[noreturn]] void panic(const std::string& message, const char* where) {
    log::flush();  // the lines logged so far come first
    std::string text = "panic: " + message + "\n\nstart-up stopped in:\n\t" + where + "\n\tmain\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    std::_Exit(2);
}

// Every connection holds a descriptor, and the usual soft limit (1024) caps them
// long before memory does; the hard limit is what the system allows us.
void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// The processors this process may run on (its affinity, as taskset or a
// container's cpuset leave it), not all the machine has: a network thread more
// than there are processors only adds thread switches.
unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// The read-write pool, and the read-only one when read-only keys are set; each
// has DB_POOL_SIZE connections.
std::size_t pool_count() { return config::ReadOnlyDatabase ? 2 : 1; }

// Threads that run statements which block. One per pooled connection, of both
// pools; but SQLite statements run in this process and take turns on the file's
// locks, so past twice the processors more of them only wait for each other and
// for the cores (measured on two cores: a mixed load on a rollback-journal file
// at 64 clients did a third more with four than with sixteen, and half the p99).
std::size_t worker_threads() {
    const std::size_t per_pool = config::PoolSize();
    if (!config::Database->quick_tries()) return per_pool * pool_count();
    return std::min<std::size_t>(per_pool, 2 * std::size_t{usable_processors()}) * pool_count();
}

[[noreturn]] void startServer() {
    log::print("4. Starting server on " + config::ServerHost + ":" + config::ServerPort + " ...");
    log::print("APP URL: " + config::AppUrl + " ...");
    auto router = routes::Routes();
    auto admin_router = routes::AdminRoutes();

    http::ServerOptions options;
    options.host = config::ServerHost;
    options.port = config::ServerPort;
    options.network_threads = usable_processors();
    options.worker_threads = worker_threads();
    // Each streamed reply holds a pooled connection.
    options.piece_worker_threads = config::PoolSize() * pool_count();
    options.release_memory = [] {
        bool released = config::Database->pool().release_idle_memory();
        if (config::ReadOnlyDatabase) released = config::ReadOnlyDatabase->pool().release_idle_memory() || released;
        return released;
    };
    options.keeps_body = [](const http::Request& head) { return !middleware::presentsUnknownBearerToken(head); };
    options.request_memory_limit = config::RequestMemoryLimit();
    options.shutdown_delay = config::ShutdownDelayTime();
    // Only with a delay: without one the listeners stop at the signal, /ready's with them.
    if (options.shutdown_delay.count() > 0) options.shutdown_started = helpers::MarkShuttingDown;
    options.echo_request_id = config::AccessLog;
    if (const std::optional<config::HostPort> admin = config::SplitHostPort(config::AdminAddress)) {
        log::print("Admin listener (/metrics, /ready) on " + config::AdminAddress);
        helpers::EnableMetrics();
        options.admin_host = admin->host;
        options.admin_port = admin->port;
        options.admin_router = admin_router.get();
        options.open_connections = &helpers::Metrics()->open_connections;
    }
    // Only what is asked for: without either, nothing of a request is kept for it.
    helpers::ServiceMetrics* metrics = helpers::Metrics();
    if (config::AccessLog && metrics) {
        options.observe_reply = [metrics](const http::ReplyRecord& record) {
            metrics->ObserveReply(record);
            helpers::LogAccess(record);
        };
    } else if (config::AccessLog) {
        options.observe_reply = helpers::LogAccess;
    } else if (metrics) {
        options.observe_reply = [metrics](const http::ReplyRecord& record) { metrics->ObserveReply(record); };
    }
    // Whoever waits for the port to open finds the start-up lines written.
    log::flush();
    if (auto failure = http::serve(options, *router)) log::fatal(*failure);
    log::flush();
    std::exit(0);
}

}  // namespace
}  // namespace velq

int main() {
    using namespace velq;
    // An arena for each network thread (they take theirs first, see
    // network_threads.hpp), one for the log's thread and one that every other
    // thread shares: an arena keeps what it once held, so more of them would
    // multiply what the process holds after a burst.
    mallopt(M_ARENA_MAX, static_cast<int>(usable_processors()) + 2);
    // Blocks of a mebibyte and more (request bodies) go back to the system when
    // freed, whichever arena they came from, instead of the threshold rising to
    // the largest block freed so far and such blocks staying in the arenas.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    raise_descriptor_limit();
    log::print("1. Initializing environment variables...");
    utils::EnvInitialize();
    config::Load();
    if (auto message = config::Check()) panic(*message, "velq::config::Check");
    auto database = helpers::OpenDb(config::DbDriver, config::DbHost, config::DbPort, config::DbDatabase,
                                    config::DbUsername, config::DbPassword);
    if (!database) panic(database.error().message, "velq::helpers::OpenDb");
    config::Database = std::move(database.value());
    if (!config::ApiKeysReadOnly.empty()) {
        using config::ReadOnlyOr;
        auto read_only = helpers::OpenDb(config::DbDriver, ReadOnlyOr(config::DbReadOnlyHost, config::DbHost),
                                         ReadOnlyOr(config::DbReadOnlyPort, config::DbPort),
                                         ReadOnlyOr(config::DbReadOnlyDatabase, config::DbDatabase),
                                         config::DbReadOnlyUsername, config::DbReadOnlyPassword, true);
        if (!read_only) panic(read_only.error().message, "velq::helpers::OpenDb");
        config::ReadOnlyDatabase = std::move(read_only.value());
    }
    startServer();
}
