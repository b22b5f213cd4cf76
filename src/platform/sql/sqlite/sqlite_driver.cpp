#include "platform/sql/sqlite/sqlite_driver.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sql/sqlite/connection.hpp"
#include "platform/sql/sqlite/engine_memory.hpp"
#include "platform/sql/sqlite/database_text.hpp"
#include "platform/sql/sqlite/error_text.hpp"
#include "platform/sql/sqlite/file_locks.hpp"
#include "platform/sql/sqlite/handles.hpp"
#include "platform/sql/sqlite/journal_mode.hpp"
#include "platform/sql/sqlite/lock_hold.hpp"
#include "platform/sql/sqlite/pragma_kinds.hpp"
#include "platform/sql/sqlite/shared_shape.hpp"
#include "platform/text/ascii.hpp"

namespace velq::sql::sqlite {

namespace {

// Multi-thread mode: the pool hands each handle to one thread at a time, so the
// engine need not lock it.
constexpr int open_flags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int read_only_flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// Pragmas that only set something of the connection, and a journal mode the file
// already has. Each pragma reads "PRAGMA name(value)".
bool leaves_the_file_alone(std::string_view pragma, bool wal) {
    pragma.remove_prefix(std::min(pragma.size(), std::string_view("PRAGMA ").size()));
    const std::size_t open = pragma.find('(');
    const std::string_view name = pragma.substr(0, open);
    if (sets_only_the_connection(name)) return true;
    if (!text::iequals(name, "journal_mode") || open == std::string_view::npos || !wal) return false;
    return text::iequals(pragma.substr(open), "(wal)");
}

// What a pragma that reads a number answers (the configured pragmas may have set
// it), or `otherwise` when it answers nothing.
int pragma_number(sqlite3* db, const char* pragma, int otherwise) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, pragma, -1, &raw, nullptr) != SQLITE_OK) return otherwise;
    StmtHandle stmt(raw);
    return sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int(stmt.get(), 0) : otherwise;
}

class SqliteDriver : public Driver {
public:
    explicit SqliteDriver(Options options)
        : target_(parse_database_text(options.database)), busy_timeout_ms_(options.busy_timeout_ms),
          flags_(options.read_only ? read_only_flags : open_flags),
          locks_(file_locks_for(target_ ? target_.value().filename : std::string())) {}

    Result<std::unique_ptr<Connection>> connect() override {
        if (!target_) return target_.error();

        // Declared before the handle: a failed start closes it before letting go.
        LockHold hold(locks_);
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(target_.value().filename.c_str(), &raw, flags_, nullptr);
        DbHandle db(raw);
        if (rc != SQLITE_OK) return engine_error(rc, db.get());

        // Our own connections take turns (file_locks.hpp); the busy timeout is for
        // other processes that use the file. A busy_timeout pragma below may change it.
        sqlite3_busy_timeout(db.get(), busy_timeout_ms_);
        // Reading the journal mode needs only that no writer of ours is half-way.
        // A pragma that may change the file (journal_mode(WAL) converting it) runs
        // with none of ours using it; settings of the connection alone do not
        // wait for readers, which may be sending a long reply.
        hold.raise(Level::shared);
        // A new connection's first statement reads the file (the schema).
        Result<bool> wal = locks_->first_read([&] { return main_is_wal(db.get()); });
        if (!wal) return std::move(wal.error());
        hold.done_alone();
        const std::vector<std::string>& pragmas = target_.value().pragmas;
        const bool may_change_file = std::any_of(pragmas.begin(), pragmas.end(), [&](const std::string& pragma) {
            return !leaves_the_file_alone(pragma, wal.value());
        });
        if (may_change_file) hold.raise(Level::exclusive);
        for (const std::string& pragma : pragmas) {
            const int pragma_rc = sqlite3_exec(db.get(), pragma.c_str(), nullptr, nullptr, nullptr);
            if (pragma_rc != SQLITE_OK) return engine_error(pragma_rc, db.get());
        }
        if (may_change_file) wal = main_is_wal(db.get());
        if (!wal) return std::move(wal.error());
        if (may_change_file && wal.value() != locks_->wal()) {
            // Switched the file's journal mode: the others use it alone once more.
            locks_->count_change();
            hold.done_alone();
        }
        locks_->set_wal(wal.value());
        const OpenSettings settings{.busy_timeout_ms = pragma_number(db.get(), "PRAGMA busy_timeout", busy_timeout_ms_),
                                    .synchronous = pragma_number(db.get(), "PRAGMA synchronous", 2)};
        synchronous_.store(settings.synchronous, std::memory_order_relaxed);
        locks_->opened();
        return std::unique_ptr<Connection>(
            std::make_unique<SqliteConnection>(std::move(db), locks_, hold.seen(), settings));
    }

    bool quick_tries() const override { return true; }
    // With a rollback journal every commit creates and deletes the journal and
    // keeps our readers out meanwhile. In WAL mode a commit appends to the log
    // while readers go on, and grouping measured no faster, unless each commit
    // waits for the disk (synchronous FULL or EXTRA; NORMAL syncs the log only
    // as it is checkpointed).
    bool may_share_transaction(std::string_view statement) const override {
        const bool commits_cost = !locks_->wal() || synchronous_.load(std::memory_order_relaxed) >= full_sync;
        return flags_ != read_only_flags && commits_cost && is_single_change(statement);
    }

private:
    Result<OpenTarget> target_;
    int busy_timeout_ms_;
    int flags_;
    std::shared_ptr<FileLocks> locks_;
    // PRAGMA synchronous as the configured pragmas left it: the same on every connection.
    static constexpr int full_sync = 2;
    std::atomic<int> synchronous_{full_sync};
};

// The engine counts every allocation of every connection in process-wide
// statistics under one mutex, which all workers then contend for on each
// prepare and step; nothing here reads those counts. Only possible before the
// engine starts, so done once, before the first driver opens anything, as is
// the choice of allocator.
void configure_engine() {
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        use_thread_cached_memory();
        return sqlite3_initialize() == SQLITE_OK;
    }();
    (void)configured;
}

}  // namespace

std::unique_ptr<Driver> make_driver(Options options) {
    configure_engine();
    return std::make_unique<SqliteDriver>(std::move(options));
}

}  // namespace velq::sql::sqlite
