#include "platform/sql/mysql/local_time.hpp"

#include <cerrno>
#include <cstddef>
#include <ctime>

namespace velq::sql::mysql {
namespace {

bool read_digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// "0000-00-00", "0000-00-00 00:00:00" and the same with a zero fraction.
bool is_zero_value(std::string_view text) {
    return text.size() >= 10 && text.find_first_not_of("0-: .") == std::string_view::npos;
}

}  // namespace

std::optional<TimePoint> read_local_time(std::string_view text) {
    if (is_zero_value(text)) return TimePoint{};

    TimePoint t;
    if (!(read_digits(text, 0, 4, t.year) && text.size() >= 10 && text[4] == '-' &&
          read_digits(text, 5, 2, t.month) && text[7] == '-' && read_digits(text, 8, 2, t.day))) {
        return std::nullopt;
    }
    if (text.size() > 10) {
        if (!(text.size() >= 19 && text[10] == ' ' && read_digits(text, 11, 2, t.hour) && text[13] == ':' &&
              read_digits(text, 14, 2, t.minute) && text[16] == ':' && read_digits(text, 17, 2, t.second))) {
            return std::nullopt;
        }
        if (text.size() > 19) {
            const std::size_t digits = text.size() - 20;
            if (text[19] != '.' || digits == 0 || digits > 9 || !read_digits(text, 20, digits, t.nanosecond)) {
                return std::nullopt;
            }
            for (std::size_t i = digits; i < 9; ++i) t.nanosecond *= 10;
        }
    }
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) || t.hour > 23 ||
        t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }

    std::tm civil{};
    civil.tm_year = t.year - 1900;
    civil.tm_mon = t.month - 1;
    civil.tm_mday = t.day;
    civil.tm_hour = t.hour;
    civil.tm_min = t.minute;
    civil.tm_sec = t.second;
    civil.tm_isdst = -1;  // let the zone rules decide
    errno = 0;
    if (std::mktime(&civil) == static_cast<std::time_t>(-1) && errno == EOVERFLOW) {
        return t;  // beyond the zone rules: keep the civil time, offset 0
    }
    // mktime moved a time inside a DST gap forward, as the zone's clocks did.
    t.year = civil.tm_year + 1900;
    t.month = civil.tm_mon + 1;
    t.day = civil.tm_mday;
    t.hour = civil.tm_hour;
    t.minute = civil.tm_min;
    t.second = civil.tm_sec;
    t.offset_seconds = static_cast<int>(civil.tm_gmtoff);
    return t;
}

}  // namespace velq::sql::mysql
