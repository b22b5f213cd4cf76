#pragma once
// Stored values and cell sinks: a value handed to a sink as a driver would hand
// it, and a sink that stores what it is handed as a value.

#include <optional>
#include <string>

#include "platform/sql/cell_sink.hpp"
#include "platform/sql/value.hpp"

namespace velq::sql::convert {

// Calls the member of `out` that takes the value's kind.
void send(const Value& value, CellSink& out);

// Stores the cell it is handed in `value`; an unreadable cell leaves the value
// alone and keeps the message.
class ValueCell final : public CellSink {
public:
    explicit ValueCell(Value& value) : value_(value) {}

    void null() override { value_ = Null{}; }
    void integer(std::int64_t value) override { value_ = value; }
    void unsigned_integer(std::uint64_t value) override { value_ = value; }
    void real(double value) override { value_ = value; }
    void boolean(bool value) override { value_ = value; }
    void text(std::string_view value) override { value_ = std::string(value); }
    void bytes(std::string_view value) override { value_ = Bytes{std::string(value)}; }
    void time(const TimePoint& value) override { value_ = value; }
    void unreadable(std::string message) override { failure_ = std::move(message); }

    const std::optional<std::string>& failure() const { return failure_; }

private:
    Value& value_;
    std::optional<std::string> failure_;
};

}  // namespace velq::sql::convert
