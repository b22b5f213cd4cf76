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

}  // namespace

std::optional<TimePoint> read_local_time(std::string_view text) {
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

    std::tm civil{};
    civil.tm_year = t.year - 1900;
    civil.tm_mon = t.month - 1;
    civil.tm_mday = t.day;
    civil.tm_hour = t.hour;
    civil.tm_min = t.minute;
    civil.tm_sec = t.second;
    // The wall time read as UTC, moved back by the offset in force at the instant
    // that gives. One fixed rule, so a wall time that occurs twice or not at all
    // (around a DST change) always gives the same instant; mktime would choose by
    // state it keeps between calls, from any thread.
    const std::time_t as_utc = timegm(&civil);
    std::tm local{};
    if (!localtime_r(&as_utc, &local)) return t;  // beyond the zone rules: offset 0
    std::time_t instant = as_utc - local.tm_gmtoff;
    if (!localtime_r(&instant, &local)) return t;
    instant = as_utc - local.tm_gmtoff;
    if (!localtime_r(&instant, &local)) return t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.offset_seconds = static_cast<int>(local.tm_gmtoff);
    return t;
}

}  // namespace velq::sql::mysql
