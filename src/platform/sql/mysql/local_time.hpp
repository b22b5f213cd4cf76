#pragma once

#include <optional>
#include <string_view>

#include "platform/sql/value.hpp"

namespace velq::sql::mysql {

// Reads "YYYY-MM-DD[ HH:MM:SS[.ffffff]]" as a civil time in the process's local
// time zone (TZ honoured) and attaches the UTC offset in force then. An all-zero
// value is the zero point. Empty for anything else, such as "2024-00-10".
std::optional<TimePoint> read_local_time(std::string_view text);

}  // namespace velq::sql::mysql
