/*
 * Keeps weak references to connections under one mutex and turns the removal of the last one
 * during a drain into a single callback. Callbacks and connection calls run after the lock is
 * released, so they may call back into the registry.
 */
#include "platform/http/connection_registry.hpp"

#include <utility>
#include <vector>

namespace velq::http {

std::optional<ConnectionRegistry::Entry> ConnectionRegistry::add(std::weak_ptr<Drainable> connection) {
    std::lock_guard lock(mutex_);
    if (draining_ && connections_.empty()) return std::nullopt;
    // A list iterator stays valid while other entries come and go, so it can serve as the handle
    // for remove.
    return connections_.insert(connections_.end(), std::move(connection));
}

void ConnectionRegistry::remove(Entry entry) {
    std::function<void()> drained;
    {
        std::lock_guard lock(mutex_);
        connections_.erase(entry);
        if (draining_ && connections_.empty()) drained = std::exchange(drained_, nullptr);
    }
    if (drained) drained();
}

void ConnectionRegistry::drain(std::function<void()> drained) {
    std::vector<std::shared_ptr<Drainable>> open;
    {
        std::lock_guard lock(mutex_);
        if (draining_) return;
        draining_ = true;
        // An expired connection is not asked to drain, but its entry still delays the callback
        // until removed.
        for (const auto& weak : connections_)
            if (auto connection = weak.lock()) open.push_back(std::move(connection));
        // Emptying the local callback here tells the check below that remove will run it.
        if (!connections_.empty()) drained_ = std::exchange(drained, nullptr);
    }
    if (drained) return drained();  // nothing was open
    for (const auto& connection : open) connection->drain();
}

bool ConnectionRegistry::draining() const {
    std::lock_guard lock(mutex_);
    return draining_;
}

std::size_t ConnectionRegistry::size() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

}  // namespace velq::http
