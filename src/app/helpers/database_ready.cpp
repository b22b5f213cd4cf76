/*
 * Runs a trivial statement on a detached thread and lets callers wait for its shared result for a
 * limited time.
 */
#include "app/helpers/database_ready.hpp"

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace velq::helpers {
namespace {

// Guards running; it is not held during the wait, so other callers can join.
std::mutex running_mutex;
std::optional<std::shared_future<sql::MaybeError>> running;  // the latest check

}  // namespace

sql::MaybeError CheckDatabaseReady(sql::Database& database, std::chrono::milliseconds limit) {
    std::shared_future<sql::MaybeError> result;
    {
        std::lock_guard lock(running_mutex);
        // A finished result is not reused by later calls: they start a new check.
        if (!running || running->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            std::packaged_task<sql::MaybeError()> check(
                [&database, limit] { return database.execute("SELECT 1", {.time_limit = limit}); });
            std::shared_future<sql::MaybeError> started = check.get_future().share();
            try {
                // The thread can outlive this call after a timeout, so database must stay alive
                // until the check ends.
                std::thread(std::move(check)).detach();
            } catch (const std::system_error& error) {
                return sql::Error{std::string("cannot start the readiness check: ") + error.what()};
            }
            running = std::move(started);
        }
        result = *running;
    }
    if (result.wait_for(limit) != std::future_status::ready)
        return sql::Error{"the database did not answer within " + std::to_string(limit.count()) + " ms"};
    return result.get();
}

}  // namespace velq::helpers
