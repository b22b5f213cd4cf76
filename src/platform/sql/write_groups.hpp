#pragma once
// Commands that may share a transaction (Driver::may_share_transaction) and come
// while one of them runs wait for it, then run together as the next group: one
// connection, one transaction, one commit. On a file with a rollback journal each
// commit creates, writes and deletes the journal, and the file is the writer's
// alone meanwhile; four inserts in one transaction cost about a third of four
// alone. A command that comes alone runs alone; once commands have come
// together, the next group waits a moment (gather_wait) for more before it starts.
//
// Each command's outcome is the one it has alone. A failure that leaves the
// transaction open (a constraint, with the statement's own changes undone) is
// that command's; one that ends the transaction (OR ROLLBACK, RAISE(ROLLBACK), a
// full disk), or a failed commit (a deferred foreign key), undoes the group, and
// each command then runs alone.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/sql/error.hpp"
#include "platform/sql/param.hpp"
#include "platform/sql/pool.hpp"

namespace velq::sql {

class WriteGroups {
public:
    // How a command runs alone, its placeholders bound to `params` when given:
    // its retries, its error.
    using RunAlone = std::function<MaybeError(std::string_view statement, const Params* params)>;

    explicit WriteGroups(Pool& pool) : pool_(pool) {}

    // Blocks until `statement` (with `params`, when given) has run, in a group or
    // alone, and returns its outcome.
    MaybeError run(std::string_view statement, const Params* params, const RunAlone& alone);

    // Commands that have run in a group of two or more.
    std::uint64_t grouped() const { return grouped_.load(std::memory_order_relaxed); }

    // The most one group holds: each holds the file for longer.
    static constexpr std::size_t largest_group = 16;
    // How long a group waits for more once the last one held two or more: about
    // two inserts' time alone. At 16 clients of the mixed benchmark it took the
    // rate from 17,900-20,000 to 20,400-24,000 requests a second.
    static constexpr std::chrono::microseconds gather_wait{200};

private:
    struct Waiting;
    // Runs `group` in one transaction; false when it must run alone instead.
    bool run_together(const std::vector<Waiting*>& group);
    void finish(const std::vector<Waiting*>& group);

    Pool& pool_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Waiting*> waiting_;
    bool running_ = false;  // a group is under way: newcomers wait for the next
    std::size_t last_group_ = 0;
    std::atomic<std::uint64_t> grouped_{0};
};

}  // namespace velq::sql
