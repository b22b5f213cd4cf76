/*
 * Checks which texts parse_sqlite_time reads as a point in time and which it leaves as text by
 * returning no value. Accepted inputs are compared through time_text, so both the instant's fields
 * and the offset have to survive. The forms range from a full time with a spaced offset and zone
 * name, through an attached offset, to a bare date. The refused inputs are mostly near misses of
 * those forms, split into wrong shape, variants of the zone form and fields out of range.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sql/convert/time_text.hpp"

namespace velq::sql::convert {
namespace {

struct Match {
    std::string input;
    std::string time;  // time text of the result
};

class SqliteTimeMatches : public testing::TestWithParam<Match> {};

TEST_P(SqliteTimeMatches, ReadsThePointInTime) {
    const auto parsed = parse_sqlite_time(GetParam().input);
    // Must be the ASSERT form: it leaves the test on failure, before the empty optional is
    // dereferenced.
    ASSERT_TRUE(parsed.has_value()) << GetParam().input;
    EXPECT_EQ(time_text(*parsed), GetParam().time);
}

// In this form the numeric offset decides and the zone name just has to be well formed: letters,
// or a signed number such as -07 or +0530. Leading spaces and a trailing m= part are dropped. A
// zero offset comes out as Z.
INSTANTIATE_TEST_SUITE_P(
    OwnForm, SqliteTimeMatches,
    testing::Values(
        Match{"2006-01-02 15:04:05.123456789 -0700 MST", "2006-01-02T15:04:05.123456789-07:00"},
        Match{"2006-01-02 15:04:05 +0000 UTC", "2006-01-02T15:04:05Z"},
        Match{"2006-01-02 15:04:05.5 +0100 CEST", "2006-01-02T15:04:05.5+01:00"},
        Match{"2006-01-02 15:04:05 +0100 ABCDE", "2006-01-02T15:04:05+01:00"},
        Match{"2006-01-02 15:04:05 -0700 -07", "2006-01-02T15:04:05-07:00"},
        Match{"2006-01-02 15:04:05 +0530 +0530", "2006-01-02T15:04:05+05:30"},
        Match{"  2006-01-02 15:04:05.1 +0000 UTC m=+0.000012345", "2006-01-02T15:04:05.1Z"},
        Match{"2006-01-02 15:04:05 +0000 UTC m=", "2006-01-02T15:04:05Z"},
        // the abbreviation is not checked against the offset
        Match{"2006-01-02 15:04:05 +0200 UTC", "2006-01-02T15:04:05+02:00"}));

// Stripping one Z first means that +01:00Z keeps its +01:00 offset, while +01:00ZZ, listed among
// the refused texts, still has a Z left and matches nothing.
INSTANTIATE_TEST_SUITE_P(
    WithOffset, SqliteTimeMatches,
    testing::Values(Match{"2006-01-02T15:04:05+01:00", "2006-01-02T15:04:05+01:00"},
                    Match{"2006-01-02 15:04:05.999-07:30", "2006-01-02T15:04:05.999-07:30"},
                    Match{"2006-01-02 15:04:05.000000001+00:00", "2006-01-02T15:04:05.000000001Z"},
                    // one trailing Z goes before the forms are tried
                    Match{"2006-01-02T15:04:05.1+01:00Z", "2006-01-02T15:04:05.1+01:00"}));

// A time without an offset is taken as UTC, and missing parts count as zero. Trailing zeros of the
// fraction are not kept, so .120 returns as .12. Years 2000 and 0000 are divisible by 400 and have
// a 29 February; 1900, refused below, does not.
INSTANTIATE_TEST_SUITE_P(
    WithoutOffset, SqliteTimeMatches,
    testing::Values(Match{"2006-01-02 15:04:05", "2006-01-02T15:04:05Z"},
                    Match{"2006-01-02T15:04:05Z", "2006-01-02T15:04:05Z"},
                    Match{"2024-02-29T23:59:59", "2024-02-29T23:59:59Z"},
                    Match{"2006-01-02T15:04:05.120", "2006-01-02T15:04:05.12Z"},
                    Match{"0001-01-01 00:00:00", "0001-01-01T00:00:00Z"},
                    Match{"2006-01-02 15:04", "2006-01-02T15:04:00Z"},
                    Match{"2006-01-02T23:59Z", "2006-01-02T23:59:00Z"},
                    Match{"2006-01-02", "2006-01-02T00:00:00Z"},
                    Match{"2006-01-02Z", "2006-01-02T00:00:00Z"},
                    Match{"2024-02-29", "2024-02-29T00:00:00Z"},
                    Match{"2000-02-29", "2000-02-29T00:00:00Z"},
                    Match{"0000-02-29", "0000-02-29T00:00:00Z"},
                    Match{"9999-12-31 23:59:59.999999999", "9999-12-31T23:59:59.999999999Z"}));

class SqliteTimeStaysText : public testing::TestWithParam<std::string> {};

TEST_P(SqliteTimeStaysText, MatchesNoForm) {
    EXPECT_FALSE(parse_sqlite_time(GetParam()).has_value()) << GetParam();
}

// Fields have fixed widths and the fraction holds one to nine digits, so 5:04, a bare trailing
// point and ten digits all fail. A leading space is refused here although the zone form accepts
// it. "Z" alone leaves an empty text once its Z is stripped.
INSTANTIATE_TEST_SUITE_P(
    Shape, SqliteTimeStaysText,
    testing::Values("", "Z", "hello", "20060102", "2006-1-02", "06-01-02", "2006/01/02", " 2006-01-02",
                    "2006-01-02 ", "2006-01-02ZZ", "2006-01-02_15:04:05", "2006-01-02 15", "2006-01-02 5:04",
                    "2006-01-02 15:04:5", "2006-01-02 15:04:05.", "2006-01-02 15:04:05.1234567890",
                    "2006-01-02 15:04:05,5", "2006-01-02 15:04:05+1:00", "2006-01-02 15:04:05+0100",
                    "2006-01-02 15:04:05 +01:00", "2006-01-02 15:04:05+01:00ZZ",
                    // the fixed layout of seconds, one place wrong
                    "2006-01-02x15:04:05", "2006-01-02 15-04-05", "2006+01-02 15:04:05", "-006-01-02 15:04:05",
                    "2006-01-02 15:04:0x", "2006-01-02 15:04:05ZZ", "2006-01-02 15:04:05Y"));

// Zone names of three to five capitals pass above; MS and ABCDEF fall just outside, and mst has
// the wrong case. This form also needs seconds, a space instead of T and single spaces between its
// parts.
INSTANTIATE_TEST_SUITE_P(
    OwnFormVariants, SqliteTimeStaysText,
    testing::Values("2006-01-02 15:04:05 -0700", "2006-01-02 15:04:05 -0700 MS",
                    "2006-01-02 15:04:05 -0700 ABCDEF", "2006-01-02 15:04:05 -0700 mst",
                    "2006-01-02T15:04:05 -0700 MST", "2006-01-02 15:04:05 +07 MST",
                    "2006-01-02 15:04:05 -0700  MST", "2006-01-02 15:04:05 -0700 MST extra",
                    "2006-01-02 15:04:05 -0700 -070", "2006-01-02 15:04:05 -0700 +7",
                    "2006-01-02 15:04 -0700 MST", "2006-01-02 15:04:05 +2400 UTC"));

// The shape is right but a field is not: hour 24, second 60, and an offset of 24 hours or 60
// minutes are refused. 30 February appears in three spellings so that the day is checked against
// its month whichever form matches.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, SqliteTimeStaysText,
    testing::Values("2006-00-10", "2006-13-01", "2006-01-00", "2006-01-32", "2006-04-31", "2023-02-29",
                    "1900-02-29", "2006-01-02 24:00:00", "2006-01-02 23:60", "2006-01-02 23:59:60",
                    "2006-01-02T10:00:00+24:00", "2006-01-02T10:00:00+01:60",
                    "2006-02-30 10:00:00 +0000 UTC", "2006-02-30 10:00:00", "2006-02-30T10:00:00Z"));

}  // namespace
}  // namespace velq::sql::convert
