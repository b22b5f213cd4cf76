#include "platform/sql/sqlite/sqlite_driver.hpp"

#include <sqlite3.h>

#include <utility>

#include "platform/sql/sqlite/connection.hpp"
#include "platform/sql/sqlite/database_text.hpp"
#include "platform/sql/sqlite/error_text.hpp"
#include "platform/sql/sqlite/handles.hpp"

namespace velq::sql::sqlite {

namespace {

// Serialized mode: the engine locks each handle itself, whatever thread uses it.
constexpr int open_flags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

class SqliteDriver : public Driver {
public:
    explicit SqliteDriver(Options options)
        : target_(parse_database_text(options.database)), busy_timeout_ms_(options.busy_timeout_ms) {}

    Result<std::unique_ptr<Connection>> connect() override {
        if (!target_) return target_.error();

        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(target_.value().filename.c_str(), &raw, open_flags, nullptr);
        DbHandle db(raw);
        if (rc != SQLITE_OK) return engine_error(rc, db.get());

        // Concurrent writers wait for the lock instead of failing at once; a
        // busy_timeout pragma below may still change this.
        sqlite3_busy_timeout(db.get(), busy_timeout_ms_);
        for (const std::string& pragma : target_.value().pragmas) {
            const int pragma_rc = sqlite3_exec(db.get(), pragma.c_str(), nullptr, nullptr, nullptr);
            if (pragma_rc != SQLITE_OK) return engine_error(pragma_rc, db.get());
        }
        return std::unique_ptr<Connection>(std::make_unique<SqliteConnection>(std::move(db)));
    }

private:
    Result<OpenTarget> target_;
    int busy_timeout_ms_;
};

}  // namespace

std::unique_ptr<Driver> make_driver(Options options) {
    return std::make_unique<SqliteDriver>(std::move(options));
}

}  // namespace velq::sql::sqlite
