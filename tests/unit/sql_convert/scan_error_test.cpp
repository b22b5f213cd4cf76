/*
 * Checks the exact message scan_error builds from a column index, a column name and a cause. One
 * test fixes the wording around the three parts; the other runs a table of names through the
 * quoting while index 1 and cause "e" stay fixed. Printable text, also beyond ASCII, stays as it
 * is, while control characters, bytes that are no UTF-8 and unprintable code points come out as
 * escapes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sql/convert/holders.hpp"

namespace velq::sql::convert {
namespace {

using namespace std::string_literals;

TEST(ScanError, NamesTheColumnAndKeepsTheCause) {
    EXPECT_EQ(scan_error(0, "id", "sql/driver: couldn't convert 2 into type bool"),
              R"(sql: Scan error on column index 0, name "id": sql/driver: couldn't convert 2 into type bool)");
    EXPECT_EQ(scan_error(12, "", "x"), R"(sql: Scan error on column index 12, name "": x)");
}

struct QuoteCase {
    std::string name;
    std::string quoted;
};

TEST(ScanError, QuotesTheColumnName) {
    // The s suffix on "\x00" keeps the NUL, which as a plain literal would end the name at length
    // 0. The entry "\xef\xbf\xbd" is a real U+FFFD and must stay unescaped, unlike bytes that fail
    // to decode.
    const std::vector<QuoteCase> cases = {
        {"a b", R"("a b")"},
        {R"(a"b\c)", R"("a\"b\\c")"},
        {"\n\r\t\a\b\f\v", R"("\n\r\t\a\b\f\v")"},
        {"\x01\x1f\x7f"s, R"("\x01\x1f\x7f")"},
        {"\x00"s, R"("\x00")"},
        {"caf\xc3\xa9 \xe5\x90\x8d \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe5\x90\x8d \xf0\x9f\x98\x80\""},
        {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
        // bytes that are no UTF-8: stray, truncated, overlong, surrogate, beyond U+10FFFF
        {"\xff\xfe", R"("\xff\xfe")"},
        {"a\xe2\x82", R"("a\xe2\x82")"},
        {"\xc0\xaf", R"("\xc0\xaf")"},
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
        {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
        // valid but not printable
        {"\xc2\x85", R"("\u0085")"},
        {"\xc2\xa0", R"("\u00a0")"},
        {"\xe2\x80\xa8", R"("\u2028")"},
        {"\xef\xbb\xbf", R"("\ufeff")"},
        {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scan_error(1, c.name, "e"), "sql: Scan error on column index 1, name " + c.quoted + ": e");
    }
}

}  // namespace
}  // namespace velq::sql::convert
