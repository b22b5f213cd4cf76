#pragma once
// Typed values as the database clients hand them over, before they are turned
// into the text, boolean or integer of a reply.

#include <cstdint>
#include <string>
#include <variant>

namespace velq::sql {

struct Null {
    friend bool operator==(Null, Null) = default;
};

// Raw bytes (BYTEA, BLOB, BINARY ...): not necessarily valid UTF-8.
struct Bytes {
    std::string data;
    friend bool operator==(const Bytes&, const Bytes&) = default;
};

// A point in time as civil date and time plus the offset from UTC it was read with.
// Year 0 and the zero point (0001-01-01T00:00:00Z) are representable.
struct TimePoint {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int nanosecond = 0;
    int offset_seconds = 0;  // east of UTC
    friend bool operator==(const TimePoint&, const TimePoint&) = default;
};

// Text is a std::string; bytes are Bytes.
using Value = std::variant<Null, std::int64_t, std::uint64_t, double, bool, std::string, Bytes, TimePoint>;

}  // namespace velq::sql
