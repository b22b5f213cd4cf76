#include "platform/sql/mysql/local_time.hpp"

#include <cstddef>
#include <ctime>

#include "platform/text/ascii.hpp"
#include "platform/text/calendar.hpp"

namespace velq::sql::mysql {
namespace {

// "0000-00-00", "0000-00-00 00:00:00" and the same with a zero fraction.
bool is_zero_value(std::string_view text) {
    return text.size() >= 10 && text.find_first_not_of("0-: .") == std::string_view::npos;
}

std::optional<long> zone_offset(std::time_t instant) {
    std::tm local{};
    if (!localtime_r(&instant, &local)) return std::nullopt;
    return local.tm_gmtoff;
}

long long floor_divide(long long value, long long by) { return value / by - (value % by < 0 ? 1 : 0); }

}  // namespace

std::optional<long> LocalZoneOffsets::at(std::time_t instant) {
    const long long quarter = floor_divide(instant, span);
    Slot& slot = slots_[static_cast<std::size_t>(quarter) % slots_.size()];
    if (slot.state == State::empty || slot.quarter != quarter) {
        slot = Slot{quarter, 0, State::seen};
        return zone_offset(instant);
    }
    if (slot.state == State::seen) {
        const std::time_t start = quarter * span;
        const std::optional<long> first = zone_offset(start);
        const std::optional<long> last = zone_offset(start + span - 1);
        slot.state = first && last && *first == *last ? State::constant : State::varying;
        slot.offset = first.value_or(0);
    }
    if (slot.state == State::constant) return slot.offset;
    return zone_offset(instant);
}

std::optional<TimePoint> read_local_time(std::string_view text, LocalZoneOffsets& offsets) {
    if (is_zero_value(text)) return TimePoint{};

    TimePoint t;
    if (!(text::read_digits(text, 0, 4, t.year) && text.size() >= 10 && text[4] == '-' &&
          text::read_digits(text, 5, 2, t.month) && text[7] == '-' && text::read_digits(text, 8, 2, t.day))) {
        return std::nullopt;
    }
    if (text.size() > 10) {
        if (!(text.size() >= 19 && text[10] == ' ' && text::read_digits(text, 11, 2, t.hour) && text[13] == ':' &&
              text::read_digits(text, 14, 2, t.minute) && text[16] == ':' && text::read_digits(text, 17, 2, t.second))) {
            return std::nullopt;
        }
        if (text.size() > 19) {
            const std::size_t digits = text.size() - 20;
            if (text[19] != '.' || digits == 0 || digits > 9 || !text::read_digits(text, 20, digits, t.nanosecond)) {
                return std::nullopt;
            }
            for (std::size_t i = digits; i < 9; ++i) t.nanosecond *= 10;
        }
    }
    if (!text::is_valid_date(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }

    // The wall time read as UTC, moved back by the offset in force at the instant
    // that gives. One fixed rule, so a wall time that occurs twice or not at all
    // (around a DST change) always gives the same instant; mktime would choose by
    // state it keeps between calls, from any thread.
    constexpr long long day = 24 * 60 * 60;
    const long long as_utc =
        text::days_from_civil(t.year, t.month, t.day) * day + t.hour * 3600 + t.minute * 60 + t.second;
    std::optional<long> offset = offsets.at(static_cast<std::time_t>(as_utc));
    if (!offset) return t;  // beyond the zone rules: offset 0
    const long first = *offset;
    if (!(offset = offsets.at(static_cast<std::time_t>(as_utc - first)))) return t;
    if (*offset == first) {
        // The usual case, away from an offset change: the instant is as_utc - first,
        // whose offset was just looked up, so the wall time shown is the one read.
        t.offset_seconds = static_cast<int>(first);
        return t;
    }
    const long long instant = as_utc - *offset;
    if (!(offset = offsets.at(static_cast<std::time_t>(instant)))) return t;
    const long long local = instant + *offset;
    const long long local_day = floor_divide(local, day);
    const long long second_of_day = local - local_day * day;
    const text::CivilDate date = text::civil_from_days(local_day);
    t.year = date.year;
    t.month = date.month;
    t.day = date.day;
    t.hour = static_cast<int>(second_of_day / 3600);
    t.minute = static_cast<int>(second_of_day / 60 % 60);
    t.second = static_cast<int>(second_of_day % 60);
    t.offset_seconds = static_cast<int>(*offset);
    return t;
}

}  // namespace velq::sql::mysql
