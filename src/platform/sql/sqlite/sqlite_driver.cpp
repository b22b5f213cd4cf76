#include "platform/sql/sqlite/sqlite_driver.hpp"

#include <sqlite3.h>

#include <utility>

#include "platform/sql/sqlite/connection.hpp"
#include "platform/sql/sqlite/database_text.hpp"
#include "platform/sql/sqlite/error_text.hpp"
#include "platform/sql/sqlite/file_locks.hpp"
#include "platform/sql/sqlite/handles.hpp"
#include "platform/sql/sqlite/journal_mode.hpp"
#include "platform/sql/sqlite/lock_hold.hpp"

namespace velq::sql::sqlite {

namespace {

// Multi-thread mode: the pool hands each handle to one thread at a time, so the
// engine need not lock it.
constexpr int open_flags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

class SqliteDriver : public Driver {
public:
    explicit SqliteDriver(Options options)
        : target_(parse_database_text(options.database)), busy_timeout_ms_(options.busy_timeout_ms) {}

    Result<std::unique_ptr<Connection>> connect() override {
        if (!target_) return target_.error();

        // Declared before the handle: a failed start closes it before letting go.
        LockHold hold(locks_);
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(target_.value().filename.c_str(), &raw, open_flags, nullptr);
        DbHandle db(raw);
        if (rc != SQLITE_OK) return engine_error(rc, db.get());

        // Our own connections take turns (file_locks.hpp); the busy timeout is for
        // other processes that use the file. A busy_timeout pragma below may change it.
        sqlite3_busy_timeout(db.get(), busy_timeout_ms_);
        // The pragmas may change the file (journal_mode(WAL) converts it), and its
        // journal mode is read: none of ours uses the file meanwhile.
        hold.raise(Level::exclusive);
        for (const std::string& pragma : target_.value().pragmas) {
            const int pragma_rc = sqlite3_exec(db.get(), pragma.c_str(), nullptr, nullptr, nullptr);
            if (pragma_rc != SQLITE_OK) return engine_error(pragma_rc, db.get());
        }
        Result<bool> wal = main_is_wal(db.get());
        if (!wal) return std::move(wal.error());
        locks_->set_wal(wal.value());
        return std::unique_ptr<Connection>(std::make_unique<SqliteConnection>(std::move(db), locks_));
    }

private:
    Result<OpenTarget> target_;
    int busy_timeout_ms_;
    std::shared_ptr<FileLocks> locks_ = std::make_shared<FileLocks>();
};

}  // namespace

std::unique_ptr<Driver> make_driver(Options options) {
    return std::make_unique<SqliteDriver>(std::move(options));
}

}  // namespace velq::sql::sqlite
