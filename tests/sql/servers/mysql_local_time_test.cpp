// Date-time values of MariaDB are civil times of the process's zone. Their offsets
// come from the zone rules and are kept per quarter of an hour: every time read
// must get the offset the rules give it, whatever was read before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/sql/mysql/local_time.hpp"
#include "platform/text/calendar.hpp"
#include "support/local_zone.hpp"

namespace velq::sql::mysql {
namespace {

// The rule, straight from the C library: the wall time read as UTC, moved back by
// the offset at that instant, twice, then shown in the zone.
TimePoint expected_point(int year, int month, int day, int hour, int minute, int second) {
    std::tm civil{};
    civil.tm_year = year - 1900;
    civil.tm_mon = month - 1;
    civil.tm_mday = day;
    civil.tm_hour = hour;
    civil.tm_min = minute;
    civil.tm_sec = second;
    const std::time_t as_utc = timegm(&civil);
    std::tm local{};
    localtime_r(&as_utc, &local);
    std::time_t instant = as_utc - local.tm_gmtoff;
    localtime_r(&instant, &local);
    instant = as_utc - local.tm_gmtoff;
    localtime_r(&instant, &local);
    return TimePoint{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min,         local.tm_sec,     0,             static_cast<int>(local.tm_gmtoff)};
}

struct WallTime {
    std::time_t as_utc;  // the wall time's fields, read as UTC
};

std::string text_of(WallTime wall) {
    std::tm fields{};
    gmtime_r(&wall.as_utc, &fields);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return text;
}

std::time_t utc(int year, int month, int day, int hour = 0) {
    return static_cast<std::time_t>(text::days_from_civil(year, month, day) * 86400 + hour * 3600);
}

// Runs of wall times across the days the zones change their offsets, and times
// scattered over centuries.
std::vector<WallTime> wall_times() {
    std::vector<WallTime> walls;
    const std::time_t starts[] = {utc(2024, 3, 30),  utc(2024, 10, 26), utc(2024, 4, 6),  utc(2024, 10, 5),
                                  utc(2024, 3, 9),   utc(2024, 11, 2),  utc(1893, 3, 31), utc(2011, 12, 29),
                                  utc(1945, 4, 1),   utc(1970, 1, 1)};
    for (std::time_t start : starts) {
        for (std::time_t at = start; at < start + 3 * 86400; at += 7 * 60 + 1) walls.push_back({at});
    }
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::time_t> any(utc(1000, 1, 1), utc(2100, 1, 1));
    for (int i = 0; i < 3000; ++i) walls.push_back({any(random)});
    return walls;
}

class ZoneOffsets : public ::testing::TestWithParam<const char*> {};

TEST_P(ZoneOffsets, EveryTimeGetsTheOffsetOfTheZoneRules) {
    const test::LocalZone zone(GetParam());
    std::vector<WallTime> walls = wall_times();
    // In order, as a result's times often come, and shuffled, through one cache.
    std::vector<WallTime> shuffled = walls;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(11));
    walls.insert(walls.end(), shuffled.begin(), shuffled.end());
    LocalZoneOffsets offsets;
    int wrong = 0;
    for (const WallTime wall : walls) {
        const std::string text = text_of(wall);
        std::tm fields{};
        gmtime_r(&wall.as_utc, &fields);
        const TimePoint expected = expected_point(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                                                  fields.tm_hour, fields.tm_min, fields.tm_sec);
        const std::optional<TimePoint> read = read_local_time(text, offsets);
        ASSERT_TRUE(read) << text;
        if (*read != expected && ++wrong <= 5) {
            ADD_FAILURE() << text << ": offset " << read->offset_seconds << ", expected " << expected.offset_seconds
                          << " (" << expected.hour << ":" << expected.minute << " against " << read->hour << ":"
                          << read->minute << ")";
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneOffsets,
                         ::testing::Values("UTC", "Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe",
                                           "Asia/Kolkata", "America/Sao_Paulo", "Pacific/Apia"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (c == '/') c = '_';
                             }
                             return name;
                         });

TEST(Calendar, DaysCountedBothWaysForEveryDayOfFourCenturiesAndMore) {
    for (long long day = text::days_from_civil(1600, 1, 1); day <= text::days_from_civil(2401, 1, 1); ++day) {
        const text::CivilDate date = text::civil_from_days(day);
        ASSERT_TRUE(text::is_valid_date(date.year, date.month, date.day)) << day;
        ASSERT_EQ(text::days_from_civil(date.year, date.month, date.day), day);
    }
    EXPECT_EQ(text::days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(text::days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(text::days_from_civil(0, 1, 1), -719528);
    EXPECT_EQ(text::civil_from_days(-719528), (text::CivilDate{0, 1, 1}));
    EXPECT_EQ(text::civil_from_days(-1), (text::CivilDate{1969, 12, 31}));
}

}  // namespace
}  // namespace velq::sql::mysql
