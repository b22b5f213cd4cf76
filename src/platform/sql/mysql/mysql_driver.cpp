#include "platform/sql/mysql/mysql_driver.hpp"

#include <string>
#include <utility>

#include "platform/sql/mysql/connect_steps.hpp"

namespace velq::sql::mysql {
namespace {

class MysqlDriver final : public Driver {
public:
    MysqlDriver(Options options, bool read_only)
        : options_(std::move(options)), read_only_(read_only), in_steps_(is_address_literal(options_.host)) {
        // mysql_init would do this lazily, but not safely from several threads at once.
        mysql_library_init(0, nullptr, nullptr);
    }

    Result<std::unique_ptr<Connection>> connect() override {
        MysqlConnectSteps steps(options_, read_only_);
        while (SocketWait wait = steps.step()) block_on(wait);
        return steps.take();
    }

    // A host name would be looked up by a call that blocks.
    bool connects_in_steps() const override { return in_steps_; }
    std::unique_ptr<ConnectSteps> start_connect() override {
        return std::make_unique<MysqlConnectSteps>(options_, read_only_);
    }

    bool nonblocking() const override { return true; }

private:
    Options options_;
    bool read_only_;
    bool in_steps_;
};

}  // namespace

std::unique_ptr<Driver> make_driver(Options options, bool read_only) {
    return std::make_unique<MysqlDriver>(std::move(options), read_only);
}

}  // namespace velq::sql::mysql
