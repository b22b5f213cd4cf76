#pragma once
// Where a driver hands one cell of the current row, as its client holds it: the
// driver calls exactly one member per cell. Texts and bytes are borrowed for the
// call only.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sql/value.hpp"

namespace velq::sql {

class CellSink {
public:
    virtual ~CellSink() = default;
    virtual void null() = 0;
    virtual void integer(std::int64_t value) = 0;
    virtual void unsigned_integer(std::uint64_t value) = 0;
    virtual void real(double value) = 0;
    virtual void boolean(bool value) = 0;
    virtual void text(std::string_view value) = 0;
    // Raw bytes (BYTEA, BLOB, BINARY ...): not necessarily valid UTF-8.
    virtual void bytes(std::string_view value) = 0;
    virtual void time(const TimePoint& value) = 0;
    // The client's text is not a value of the column's type; `message` says so
    // and ends the read as an error.
    virtual void unreadable(std::string message) = 0;
};

}  // namespace velq::sql
