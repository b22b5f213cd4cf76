#pragma once
// A driver without a database behind it, for the pool and the retry rule:
// it counts what happens and fails on request.

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/driver.hpp"

namespace velq::sql::testing {

// What the test sets up and observes; outlives the driver and its connections.
struct FakeWorld {
    std::mutex mutex;
    // set by the test
    int failing_connects = 0;   // the next N connects fail
    int bad_statements = 0;     // the next N statements find their connection bad
    std::string statement_error;  // when set, every other statement fails with it
    std::set<int> unusable;     // connection ids that fail the reuse check
    std::set<int> unresettable;  // connection ids whose reset fails
    bool connects_in_steps = false;  // new connections are made in steps, each waiting once
    // observed
    int connects = 0;           // successful connects; also the last connection id
    int connect_calls = 0;
    int closed = 0;
    std::vector<int> statements_on;  // connection id of every statement, in order
    std::vector<int> resets_on;      // connection id of every reset, in order
};

class FakeResultSet : public ResultSet {
public:
    explicit FakeResultSet(int connection_id) : row_{Value{std::int64_t{connection_id}}} {}
    const std::vector<Column>& columns() const override { return columns_; }
    bool next() override { return !std::exchange(done_, true); }
    std::vector<Value>& row() override { return row_; }
    const Status& error() const override { return error_; }

private:
    std::vector<Column> columns_{{"connection", ""}};
    std::vector<Value> row_;
    Status error_;
    bool done_ = false;
};

class FakeConnection : public Connection {
public:
    FakeConnection(FakeWorld& world, int id) : world_(world), id_(id) {}
    ~FakeConnection() override {
        std::lock_guard lock(world_.mutex);
        ++world_.closed;
    }
    int id() const { return id_; }

    Status execute(std::string_view) override { return run(); }
    Result<std::unique_ptr<ResultSet>> query(std::string_view) override {
        if (Status status = run()) return std::move(*status);
        return std::unique_ptr<ResultSet>(std::make_unique<FakeResultSet>(id_));
    }
    bool reset() override {
        std::lock_guard lock(world_.mutex);
        world_.resets_on.push_back(id_);
        return world_.unresettable.count(id_) == 0;
    }
    bool usable() override {
        std::lock_guard lock(world_.mutex);
        return world_.unusable.count(id_) == 0;
    }

private:
    Status run() {
        std::lock_guard lock(world_.mutex);
        world_.statements_on.push_back(id_);
        if (world_.bad_statements > 0) {
            --world_.bad_statements;
            return Error{"connection " + std::to_string(id_) + " is gone", true};
        }
        if (!world_.statement_error.empty()) return Error{world_.statement_error};
        return {};
    }

    FakeWorld& world_;
    int id_;
};

class FakeDriver;

// Waits once for a socket that is never read, then connects as connect() does.
class FakeConnectSteps : public ConnectSteps {
public:
    explicit FakeConnectSteps(FakeDriver& driver) : driver_(driver) {}
    SocketWait step() override { return std::exchange(waited_, true) ? SocketWait{} : SocketWait::reading(0); }
    Result<std::unique_ptr<Connection>> take() override;

private:
    FakeDriver& driver_;
    bool waited_ = false;
};

class FakeDriver : public Driver {
public:
    explicit FakeDriver(FakeWorld& world) : world_(world) {}
    bool connects_in_steps() const override { return world_.connects_in_steps; }
    std::unique_ptr<ConnectSteps> start_connect() override { return std::make_unique<FakeConnectSteps>(*this); }
    Result<std::unique_ptr<Connection>> connect() override {
        std::lock_guard lock(world_.mutex);
        ++world_.connect_calls;
        if (world_.failing_connects > 0) {
            --world_.failing_connects;
            return Error{"connection refused"};
        }
        return std::unique_ptr<Connection>(std::make_unique<FakeConnection>(world_, ++world_.connects));
    }

private:
    FakeWorld& world_;
};

inline Result<std::unique_ptr<Connection>> FakeConnectSteps::take() { return driver_.connect(); }

inline int connection_id(const Lease& lease) { return static_cast<FakeConnection&>(*lease).id(); }

}  // namespace velq::sql::testing
