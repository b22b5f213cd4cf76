#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/sql/value.hpp"

namespace velq::sql::convert {

// RFC 3339 with up to nine fraction digits (trailing zeros dropped), "Z" for a zero offset.
std::string time_text(const TimePoint& time);

// The date forms accepted in SQLite columns declared DATE, DATETIME or TIMESTAMP.
// Empty when the text matches none of them (it then stays text).
std::optional<TimePoint> parse_sqlite_time(std::string_view text);

}  // namespace velq::sql::convert
