#pragma once
// The open connections of a server, so that a shutdown can reach each of them: it
// stops them waiting for another request, lets the requests in flight finish, and
// learns when the last connection has gone.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace velq::http {

// What a connection does when the server drains: ends at once if it waits for a
// request, otherwise finishes the request it serves and then ends.
class Drainable {
public:
    virtual ~Drainable() = default;
    // Called on any thread; the connection does the work on its own.
    virtual void drain() = 0;
};

class ConnectionRegistry {
public:
    using Entry = std::list<std::weak_ptr<Drainable>>::iterator;

    // Refused (nothing) only once a drain has seen the last connection go: a
    // connection accepted while the drain is under way is added, and must then
    // drain itself (see draining()).
    std::optional<Entry> add(std::weak_ptr<Drainable> connection);
    // When draining, the last connection to go calls the drained callback.
    void remove(Entry entry);

    // Every open connection is asked to drain. `drained` runs once, when none is left (at once if
    // none is open), on whatever thread removes the last one.
    void drain(std::function<void()> drained);
    bool draining() const;
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::list<std::weak_ptr<Drainable>> connections_;
    bool draining_ = false;
    std::function<void()> drained_;
};

}  // namespace velq::http
