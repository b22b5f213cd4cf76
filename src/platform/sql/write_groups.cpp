#include "platform/sql/write_groups.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace velq::sql {

struct WriteGroups::Waiting {
    std::string_view statement;
    const Params* params;
    MaybeError outcome;
    bool ran = false;    // the outcome is final
    bool done = false;   // the group is over
    bool leads = false;  // takes the next group from the queue
};

MaybeError WriteGroups::run(std::string_view statement, const Params* params, const RunAlone& alone) {
    Waiting mine{statement, params, std::nullopt};
    std::vector<Waiting*> group;
    {
        std::unique_lock lock(mutex_);
        waiting_.push_back(&mine);
        if (waiting_.size() == largest_group) changed_.notify_all();
        if (running_) {
            changed_.wait(lock, [&] { return mine.done || mine.leads; });
            if (mine.done) return std::move(mine.outcome);
        }
        running_ = true;
        if (last_group_ >= 2) {
            changed_.wait_for(lock, gather_wait, [&] { return waiting_.size() >= largest_group; });
        }
        const std::size_t count = std::min(waiting_.size(), largest_group);
        last_group_ = count;
        group.assign(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
    }
    // Whatever happens here, the others of the group get an outcome and the next
    // group its leader.
    try {
        if (group.size() >= 2 && run_together(group)) {
            grouped_.fetch_add(group.size(), std::memory_order_relaxed);
            for (Waiting* each : group) each->ran = true;
        } else {
            for (Waiting* each : group) {
                each->outcome = alone(each->statement, each->params);
                each->ran = true;
            }
        }
    } catch (const std::exception& e) {
        for (Waiting* each : group)
            if (!each->ran) each->outcome = Error{.message = e.what()};
    }
    finish(group);
    return std::move(mine.outcome);
}

bool WriteGroups::run_together(const std::vector<Waiting*>& group) {
    Result<Lease> lease = pool_.acquire(Pool::Reuse::allowed);
    if (!lease) return false;
    Connection& connection = *lease.value();
    if (connection.execute("BEGIN")) return false;
    for (Waiting* each : group) {
        each->outcome = execute_on(connection, each->statement, each->params);
        // The failure ended the transaction, and with it what the others did.
        if (each->outcome && !connection.in_transaction()) return false;
    }
    if (connection.execute("COMMIT")) {
        // Given back, the connection rolls back what the commit left open.
        return false;
    }
    return true;
}

void WriteGroups::finish(const std::vector<Waiting*>& group) {
    {
        std::lock_guard lock(mutex_);
        for (Waiting* each : group) each->done = true;
        if (waiting_.empty()) running_ = false;
        else waiting_.front()->leads = true;
    }
    changed_.notify_all();
}

}  // namespace velq::sql
