#pragma once
// Where a driver hands one cell of the current row, as its client holds it: the
// driver calls exactly one member per cell. Texts and bytes are borrowed for the
// call only.

#include <charconv>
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
    // An integer given as the text std::to_chars writes for it (one the driver's
    // client already has, text::is_plain_integer): a sink that writes that text
    // takes it as it is; by default it is read back.
    virtual void integer_text(std::string_view text) {
        std::int64_t value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        integer(value);
    }
    virtual void unsigned_integer(std::uint64_t value) = 0;
    virtual void real(double value) = 0;
    // A double given as the text convert::float_text writes for it (one the
    // driver's client already has, convert::is_float_text): a sink that writes
    // that text takes it as it is; by default it is read back.
    virtual void real_text(std::string_view text) {
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        real(value);
    }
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
