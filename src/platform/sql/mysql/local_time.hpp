#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string_view>

#include "platform/sql/value.hpp"

namespace velq::sql::mysql {

// The UTC offsets of the process's local time zone (TZ honoured) at the instants
// of one result's cells, from the zone rules (localtime_r), each quarter of an hour
// of UTC looked up once it is met a second time: the rules never change an offset
// twice within a quarter of an hour, so one whose first and last second have the
// same offset has it throughout. A result's times are mostly near each other.
class LocalZoneOffsets {
public:
    // Empty beyond the zone rules.
    std::optional<long> at(std::time_t instant);

private:
    static constexpr std::time_t span = 15 * 60;
    enum class State { empty, seen, constant, varying };
    struct Slot {
        long long quarter = 0;
        long offset = 0;
        State state = State::empty;
    };
    std::array<Slot, 16> slots_{};
};

// Reads "YYYY-MM-DD[ HH:MM:SS[.ffffff]]" as a civil time in the process's local
// time zone and attaches the UTC offset in force then. An all-zero value is the
// zero point. Empty for anything else, such as "2024-00-10".
std::optional<TimePoint> read_local_time(std::string_view text, LocalZoneOffsets& offsets);

}  // namespace velq::sql::mysql
