// /query with `params`: values bound to the statement's placeholders on each
// database, read back exactly as the same values written inline; where `params`
// is looked up; what is refused before any statement runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/databases.hpp"
#include "support/shared_server.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

const std::pair<std::string, std::string> urlencoded{"Content-Type", "application/x-www-form-urlencoded"};
// The boundary has to match the XyZ that multipart_of writes between its parts.
const std::pair<std::string, std::string> multipart{"Content-Type", "multipart/form-data; boundary=XyZ"};
// One text for every refusal, whether the JSON is malformed, holds a nested value or has too many
// entries.
const std::string bad_params = error_body("'params' must be a JSON array of strings, numbers, true, false or null");

// POST /query with the statement and its parameters in a form body.
std::optional<HttpResponse> bound(VelqServer& server, const std::string& statement, const std::string& params) {
    return server.authorized("POST", "/query", {urlencoded},
                             "sql=" + url_encode(statement) + "&params=" + url_encode(params));
}

// A statement written with placeholders and its values, and the same statement
// with the values written inline: both must answer the same bytes.
struct SameAsInlineCase {
    const char* name;
    // Uses the placeholders of its database: ? or ?2 for SQLite, $1 for PostgreSQL, ? for MariaDB.
    std::string statement;
    std::string params;
    std::string inline_statement;
};
void PrintTo(const SameAsInlineCase& c, std::ostream* os) { *os << c.name; }

void expect_same_as_inline(VelqServer& server, const SameAsInlineCase& c) {
    auto with_params = bound(server, c.statement, c.params);
    auto written_inline = server.query(c.inline_statement);
    ASSERT_TRUE(with_params && written_inline);
    // Needed beside the comparison: if both forms failed with the same error, equal bodies alone
    // would pass.
    EXPECT_TRUE(starts_with(with_params->body, R"({"status":"success")")) << with_params->body;
    EXPECT_EQ(with_params->body, written_inline->body);
}

// The parts of every database's checks that are written the same way.
struct Dialect {
    std::string (*placeholder)(int n);  // the n-th placeholder, from 1
    std::string mismatch_prefix;        // how the count mismatch error starts
    bool refuses_surplus = true;        // whether more values than placeholders fail
};

// The number is ignored, as each ? takes the next value in the list. The shared checks therefore
// have to write p(1), p(2) and so on in the order in which they stand in the text.
std::string question_mark(int) { return "?"; }
std::string dollar(int n) { return "$" + std::to_string(n); }

// Checks shared by the three databases, run from each one's fixture.
void writes_and_reads_back(VelqServer& server, const Dialect& dialect, const std::string& table,
                           const std::string& columns) {
    const auto p = dialect.placeholder;
    run_command(server, "CREATE TABLE " + table + " " + columns);
    auto inserted = bound(server, "INSERT INTO " + table + " (id, name, score, flag) VALUES (" + p(1) + ", " + p(2) +
                                      ", " + p(3) + ", " + p(4) + ")",
                          R"([1, "O'Brien \"q\" \\ é😀", 2.5, true])");
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->body, command_ok);
    // The second row differs in every column: null for the name, a whole negative number for the
    // score and false for the flag, so each condition below picks one row.
    auto second = bound(server, "INSERT INTO " + table + " (id, name, score, flag) VALUES (" + p(1) + ", " + p(2) +
                                    ", " + p(3) + ", " + p(4) + ")",
                        R"([2, null, -1, false])");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, command_ok);

    // Each row found by its own values, and the text compared as stored.
    for (const auto& [where, params, id] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"name = " + p(1), R"(["O'Brien \"q\" \\ é😀"])", "1"},
             {"flag = " + p(1), "[false]", "2"},
             {"score > " + p(1), "[0]", "1"},
             {"id = " + p(1), "[2]", "2"},
             {"name IS NULL AND id < " + p(1), "[10]", "2"}}) {
        // score > 0 must find row 1 with 2.5 and not row 2 with -1. The missing name is found by
        // IS NULL, which shows that null was stored as null and not as an empty text.
        auto found = bound(server, "SELECT id FROM " + table + " WHERE " + where, params);
        // The expected reply is asked of the same service, so the check holds however a database
        // writes its ids.
        auto inline_id = server.query("SELECT id FROM " + table + " WHERE id = " + id);
        ASSERT_TRUE(found && inline_id) << where;
        EXPECT_EQ(found->body, inline_id->body) << where;
    }
    run_command(server, "DROP TABLE " + table);
}

// A wrong number of values: the database's error, as a query's error envelope or
// as a failed command's body.
void counts_must_match(VelqServer& server, const Dialect& dialect, const std::string& table) {
    const auto p = dialect.placeholder;
    run_command(server, "CREATE TABLE " + table + " (a INT, b INT)");
    // Two placeholders meet zero, one and three values: too few twice, and one too many.
    for (const char* params : {"[]", "[1]", "[1, 2, 3]"}) {
        if (!dialect.refuses_surplus && std::string(params) == "[1, 2, 3]") continue;
        auto query = bound(server, "SELECT " + p(1) + " AS a, " + p(2) + " AS b", params);
        ASSERT_TRUE(query);
        EXPECT_TRUE(starts_with(query->body, R"({"status":"error","message":")" + dialect.mismatch_prefix))
            << params << ": " << query->body;
        // A failed command's own body: the error as JSON and a line feed.
        auto command = bound(server, "UPDATE " + table + " SET a = " + p(1) + ", b = " + p(2), params);
        ASSERT_TRUE(command);
        EXPECT_TRUE(starts_with(command->body, R"({"status":"error","message":")" + dialect.mismatch_prefix))
            << params << ": " << command->body;
        EXPECT_EQ(command->body.back(), '\n');
    }
    run_command(server, "DROP TABLE " + table);
}

// With params a text holds one statement; without, several run as always.
void one_statement_with_params(VelqServer& server) {
    // An empty array still counts as params, so the text is held to one statement although no
    // value is bound.
    auto refused = bound(server, "SELECT 1 AS a; SELECT 2 AS b", "[]");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(starts_with(refused->body, R"({"status":"error")")) << refused->body;
    // An empty value counts as no params at all. The reply is compared with that of the plain
    // request, so the check leaves open what a database answers to two statements.
    auto empty_params = bound(server, "SELECT 1 AS a; SELECT 2 AS b", "");
    auto without = server.query("SELECT 1 AS a; SELECT 2 AS b");
    ASSERT_TRUE(empty_params && without);
    EXPECT_EQ(empty_params->body, without->body);
}

// ---- SQLite -------------------------------------------------------------------

class SqliteParams : public SharedServer<SqliteParams> {
public:
    // With nothing set, the service runs on SQLite.
    static Environment environment() { return {}; }
};

// refuses_surplus keeps its default of true: a third value for two placeholders is an error here.
const Dialect sqlite_dialect{question_mark, "column index out of range: the statement has "};

class SqliteSameAsInline : public SqliteParams, public ::testing::WithParamInterface<SameAsInlineCase> {};

TEST_P(SqliteSameAsInline, Reply) { expect_same_as_inline(*server, GetParam()); }

// The integer is the lowest 64-bit one, whose positive counterpart does not fit. ?2 takes the
// second value though it stands first, so the values x and y give a = y and b = x. The zero byte
// in Escapes must not end the text early: the inline form builds it with char(0) and still has the
// word end after it.
INSTANTIATE_TEST_SUITE_P(
    Values, SqliteSameAsInline,
    ::testing::Values(
        SameAsInlineCase{"Text", "SELECT ? AS v", R"(["O'Brien \"q\" \\ é€😀"])",
                         R"(SELECT 'O''Brien "q" \ é€😀' AS v)"},
        SameAsInlineCase{"Integer", "SELECT ? AS v", "[-9223372036854775808]", "SELECT -9223372036854775808 AS v"},
        SameAsInlineCase{"Real", "SELECT ? AS v", "[2.5e-3]", "SELECT 0.0025 AS v"},
        SameAsInlineCase{"Booleans", "SELECT ? AS t, ? AS f", "[true, false]", "SELECT true AS t, false AS f"},
        SameAsInlineCase{"Null", "SELECT ? AS v", "[null]", "SELECT NULL AS v"},
        SameAsInlineCase{"NumberedPlaceholders", "SELECT ?2 AS a, ?1 AS b", R"(["x", "y"])", "SELECT 'y' AS a, 'x' AS b"},
        SameAsInlineCase{"Arithmetic", "SELECT ? + ? AS v", "[1, 0.5]", "SELECT 1 + 0.5 AS v"},
        SameAsInlineCase{"Escapes", "SELECT ? AS v", R"(["tab\tline\nnul\u0000end"])",
                         "SELECT 'tab' || char(9) || 'line' || char(10) || 'nul' || char(0) || 'end' AS v"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SqliteParams, WriteThenReadBack) {
    // The tests of this fixture share one service, so people and counted are different names: a
    // test that fails before its DROP TABLE does not get in the way of the other's CREATE TABLE.
    writes_and_reads_back(*server, sqlite_dialect, "people",
                          "(id INTEGER PRIMARY KEY, name TEXT, score REAL, flag BOOL)");
}
TEST_F(SqliteParams, CountsMustMatch) { counts_must_match(*server, sqlite_dialect, "counted"); }
TEST_F(SqliteParams, OneStatementPerRequest) { one_statement_with_params(*server); }

TEST_F(SqliteParams, ReusedStatementKeepsNoValues) {
    // The same text prepared once serves a request with params and one without.
    auto with = bound(*server, "SELECT ? AS v", R"(["kept?"])");
    ASSERT_TRUE(with);
    EXPECT_EQ(with->body, success_rows(R"([{"v":"kept?"}])"));
    // Same text as above, byte for byte, so that a statement kept prepared is used again. SQLite
    // reads a placeholder without a value as NULL, shown as an empty text; a binding not cleared
    // in between would bring back the value of the first request.
    auto without = server->query("SELECT ? AS v");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->body, success_rows(R"([{"v":""}])"));
}

// ---- where params is read, and what is refused -----------------------------------

struct LookupCase {
    const char* name;
    const char* method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string expected_body;
};
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class ParamsLookup : public SqliteParams, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(ParamsLookup, LikeSql) {
    const LookupCase& c = GetParam();
    auto response = server->authorized(c.method, c.target, c.headers, c.body);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, c.expected_body);
}

// Already URL-encoded, so it fits in a target or an urlencoded body; the multipart case writes the
// statement plain, since its parts are not encoded that way.
const std::string select_v = url_encode("SELECT ? AS v");
// The value goes into the JSON unescaped, so it has to be plain text such as q.
std::string v_is(const std::string& value) { return success_rows(R"([{"v":")" + value + R"("}])"); }
// Each part is a line of two hyphens and the boundary, its header, an empty line and the value;
// the closing line has two more hyphens. The line breaks must be CR LF, and a value must not
// contain the boundary line.
std::string multipart_of(const std::vector<std::pair<std::string, std::string>>& parts) {
    std::string body;
    for (const auto& [name, value] : parts)
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    return body + "--XyZ--\r\n";
}

// The letter tells which source won: q came from the query string, b from the form body, m from a
// multipart part. With both present the body wins, but an empty body value counts as absent and
// the query string's is used.
INSTANTIATE_TEST_SUITE_P(
    Where, ParamsLookup,
    ::testing::Values(
        LookupCase{"QueryString", "GET", "/query?sql=" + select_v + "&params=" + url_encode(R"(["q"])"), {}, "",
                   v_is("q")},
        LookupCase{"FormBody", "POST", "/query", {urlencoded},
                   "sql=" + select_v + "&params=" + url_encode(R"(["b"])"), v_is("b")},
        LookupCase{"BodyBeforeQueryString", "POST", "/query?params=" + url_encode(R"(["q"])"), {urlencoded},
                   "sql=" + select_v + "&params=" + url_encode(R"(["b"])"), v_is("b")},
        LookupCase{"EmptyBodyValueFallsBackToQuery", "POST", "/query?params=" + url_encode(R"(["q"])"),
                   {urlencoded}, "sql=" + select_v + "&params=", v_is("q")},
        LookupCase{"Multipart", "POST", "/query", {multipart},
                   multipart_of({{"sql", "SELECT ? AS v"}, {"params", R"(["m"])"}}), v_is("m")}),
    [](const auto& info) { return info.param.name; });

// many_zeros(3) gives [0,0,0]. The first zero is written before the loop, so the count has to be
// at least 1.
std::string many_zeros(std::size_t count) {
    std::string text = "[0";
    for (std::size_t i = 1; i < count; ++i) text += ",0";
    return text + "]";
}

struct RefusedCase {
    const char* name;
    std::string params;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class ParamsRefused : public SqliteParams, public ::testing::WithParamInterface<RefusedCase> {
protected:
    static void SetUpTestSuite() {
        // This function hides the base's, so it has to call it, and first: run needs the server to
        // be up.
        SqliteParams::SetUpTestSuite();
        run("CREATE TABLE untouched (v)");
    }
};

TEST_P(ParamsRefused, BeforeAnyStatementRuns) {
    // The insert has no placeholder and would succeed by itself, so a service that ran it before
    // looking at params would leave a row for the count below to find.
    auto response = bound(*server, "INSERT INTO untouched VALUES (1)", GetParam().params);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, bad_params);
    auto count = server->query("SELECT count(*) AS n FROM untouched");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->body, success_rows(R"([{"n":"0"}])"));
}

// InvalidUtf8 sends the raw byte ff inside a string, LoneSurrogate an escape for half of a pair,
// which stands for no character. TooMany is one more than the 65535 values that the PostgreSQL
// test below expects to be accepted.
INSTANTIATE_TEST_SUITE_P(
    NotAnArrayOfScalars, ParamsRefused,
    ::testing::Values(RefusedCase{"BadJson", "[1,"}, RefusedCase{"Object", R"({"a": 1})"},
                      RefusedCase{"Scalar", "1"}, RefusedCase{"NestedArray", "[[1]]"},
                      RefusedCase{"ObjectInside", R"([{"a": 1}])"}, RefusedCase{"TrailingGarbage", "[1] x"},
                      RefusedCase{"InvalidUtf8", "[\"\xff\"]"}, RefusedCase{"LoneSurrogate", R"(["\ud800"])"},
                      RefusedCase{"TooMany", many_zeros(65536)}),
    [](const auto& info) { return info.param.name; });

// ---- PostgreSQL -------------------------------------------------------------------

class PostgresqlParams : public SharedDatabaseServer<PostgresqlParams> {
public:
    static constexpr const char* prefix = postgresql_prefix;
    static std::optional<ServerDatabase> database_server() { return postgresql_server(); }
    static Environment environment(const ServerDatabase& database) { return database.environment(); }
};

// The server takes a value beyond the statement's placeholders as one of the
// declared type that the statement does not use.
const Dialect postgresql_dialect{dollar, "pq: bind message supplies ", false};

class PostgresqlSameAsInline : public PostgresqlParams, public ::testing::WithParamInterface<SameAsInlineCase> {};

TEST_P(PostgresqlSameAsInline, Reply) { expect_same_as_inline(*server, GetParam()); }

// Each value has the type of its inline literal: int4 or int8 for integers by size, numeric for other numbers, boolean, and unknown for text.
INSTANTIATE_TEST_SUITE_P(
    Values, PostgresqlSameAsInline,
    ::testing::Values(
        SameAsInlineCase{"Text", "SELECT $1 AS v", R"(["O'Brien \"q\" \\ é€😀"])",
                         R"(SELECT 'O''Brien "q" \ é€😀' AS v)"},
        SameAsInlineCase{"Int4", "SELECT $1 AS a, $2 AS b", "[2147483647, -2147483648]",
                         "SELECT 2147483647 AS a, -2147483648 AS b"},
        SameAsInlineCase{"Int8", "SELECT $1 AS a, $2 AS b", "[2147483648, -2147483649]",
                         "SELECT 2147483648 AS a, -2147483649 AS b"},
        SameAsInlineCase{"Int8Limits", "SELECT $1 AS a, $2 AS b", "[9223372036854775807, -9223372036854775808]",
                         "SELECT 9223372036854775807 AS a, -9223372036854775808 AS b"},
        SameAsInlineCase{"Numeric", "SELECT $1 AS a, $2 AS b, $3 AS c", "[1.5, 1e20, 0.1]",
                         "SELECT 1.5 AS a, 1e20 AS b, 0.1 AS c"},
        SameAsInlineCase{"NumericArithmetic", "SELECT $1 + $2 AS v, $3 + 1 AS w", "[0.1, 0.2, 1.5]",
                         "SELECT 0.1 + 0.2 AS v, 1.5 + 1 AS w"},
        SameAsInlineCase{"IntegerDivision", "SELECT $1 / $2 AS v", "[7, 2]", "SELECT 7 / 2 AS v"},
        SameAsInlineCase{"Booleans", "SELECT $1 AS t, $2 AS f, $1 AND NOT $2 AS both", "[true, false]",
                         "SELECT true AS t, false AS f, true AND NOT false AS both"},
        SameAsInlineCase{"Null", "SELECT $1 AS v", "[null]", "SELECT NULL AS v"},
        SameAsInlineCase{"TextTakesTheTypeItIsUsedAs", "SELECT $1::date + 1 AS d, $2 = ANY('{a,b}'::text[]) AS i",
                         R"(["2024-02-28", "b"])", "SELECT '2024-02-28'::date + 1 AS d, 'b' = ANY('{a,b}'::text[]) AS i"},
        SameAsInlineCase{"Unicode", "SELECT $1 AS v, length($1) AS n", R"(["\u00e9\ud83d\ude00"])",
                         "SELECT 'é😀' AS v, length('é😀') AS n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(PostgresqlParams, WriteThenReadBack) {
    // The name comes from table_name(), not a plain word, because the database server is shared
    // with other test processes.
    writes_and_reads_back(*server, postgresql_dialect, table_name(),
                          "(id int4 PRIMARY KEY, name text, score float8, flag bool)");
}
TEST_F(PostgresqlParams, CountsMustMatch) { counts_must_match(*server, postgresql_dialect, table_name()); }
TEST_F(PostgresqlParams, OneStatementPerRequest) { one_statement_with_params(*server); }

TEST_F(PostgresqlParams, TheMostValuesAreTaken) {
    std::string statement = "SELECT count(*) AS n FROM (SELECT 0 AS z) AS t WHERE z IN ($1";
    // Starts at 2, as $1 is already in the text. 65535 is the most that the protocol's 16-bit
    // count of values can express.
    for (int i = 2; i <= 65535; ++i) statement += ",$" + std::to_string(i);
    statement += ")";
    auto response = bound(*server, statement, many_zeros(65535));
    ASSERT_TRUE(response);
    // z is 0 and so is every value, so the one row matches and n is 1.
    EXPECT_EQ(response->body, success_rows(R"([{"n":"1"}])"));
}

TEST_F(PostgresqlParams, TextWithNulIsRefused) {
    auto response = bound(*server, "SELECT $1 AS v", R"(["a\u0000b"])");
    ASSERT_TRUE(response);
    // PostgreSQL text cannot hold a zero byte, so the request must fail and name the parameter
    // instead of passing on a shortened text; the SQLite and MariaDB cases expect such a text to
    // be taken.
    EXPECT_EQ(response->body, error_body("pq: parameter $1 contains a NUL byte"));
}

TEST_F(PostgresqlParams, NumbersIntoTypedColumns) {
    const std::string table = table_name();
    run("CREATE TABLE " + table + " (i2 int2, i8 int8, n numeric(20,4), r real, t text)");
    // The values have to fit columns of other types than their literals have: 7 goes into an int2
    // and 1.5 into a real. The int8 maximum would not survive a detour through a double. The
    // numeric(20,4) column rounds 0.30000000000000004 to 0.3000, keeping its four places.
    auto inserted = bound(*server, "INSERT INTO " + table + " VALUES ($1, $2, $3, $4, $5)",
                          R"([7, 9223372036854775807, 0.30000000000000004, 1.5, "x"])");
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->body, command_ok);
    auto rows = server->query("SELECT * FROM " + table);
    run("DROP TABLE " + table);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->body, success_rows(R"([{"i2":"7","i8":"9223372036854775807","n":"0.3000","r":"1.5","t":"x"}])"));
}

// ---- MariaDB ----------------------------------------------------------------------

class MysqlParams : public SharedDatabaseServer<MysqlParams> {
public:
    static constexpr const char* prefix = mariadb_prefix;
    static std::optional<ServerDatabase> database_server() { return mariadb_server(); }
    static Environment environment(const ServerDatabase& database) {
        Environment environment = database.environment();
        // A zone away from UTC, so that a date-time left unconverted on one of the two paths
        // compared below would differ from the other.
        environment["TZ"] = "Europe/Berlin";
        return environment;
    }
};

const Dialect mysql_dialect{question_mark, "Error 2034: Invalid parameter number: the statement has "};

class MysqlSameAsInline : public MysqlParams, public ::testing::WithParamInterface<SameAsInlineCase> {};

TEST_P(MysqlSameAsInline, Reply) { expect_same_as_inline(*server, GetParam()); }

// The inline form writes 2.5e0 because MariaDB takes a bare 2.5 as DECIMAL, while the exponent
// makes it a double. Nul needs CONCAT with CHAR(0) to put the zero byte inline. DateFromText has a
// bound text take part in date arithmetic: 2024-02-28 plus a day is the leap day 2024-02-29.
INSTANTIATE_TEST_SUITE_P(
    Values, MysqlSameAsInline,
    ::testing::Values(
        // MariaDB reads a backslash in a quoted literal as an escape.
        SameAsInlineCase{"Text", "SELECT ? AS v", R"(["O'Brien \"q\" \\ é€😀"])",
                         R"(SELECT 'O''Brien "q" \\ é€😀' AS v)"},
        SameAsInlineCase{"Integers", "SELECT ? AS a, ? AS b", "[-9223372036854775808, 7]",
                         "SELECT -9223372036854775808 AS a, 7 AS b"},
        SameAsInlineCase{"Double", "SELECT ? AS a, ? AS b", "[1e20, 2.5]", "SELECT 1e20 AS a, 2.5e0 AS b"},
        SameAsInlineCase{"Booleans", "SELECT ? AS t, ? AS f", "[true, false]", "SELECT true AS t, false AS f"},
        SameAsInlineCase{"Null", "SELECT ? AS v", "[null]", "SELECT NULL AS v"},
        SameAsInlineCase{"Nul", "SELECT ? AS v", R"(["a\u0000b"])", "SELECT CONCAT('a', CHAR(0), 'b') AS v"},
        SameAsInlineCase{"DateFromText", "SELECT DATE(?) + INTERVAL 1 DAY AS d", R"(["2024-02-28"])",
                         "SELECT DATE('2024-02-28') + INTERVAL 1 DAY AS d"}),
    [](const auto& info) { return info.param.name; });

// Result columns of every type read the same through the prepared path as
// through the text protocol.
struct ColumnCase {
    const char* name;
    // Declaration and value are both pasted into the SQL unquoted, so a text value brings its own
    // quotes.
    const char* declared;
    const char* stored;
};
void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.name; }

class MysqlPreparedColumns : public MysqlParams, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(MysqlPreparedColumns, ReadAsTheTextProtocolReadsThem) {
    const ColumnCase& c = GetParam();
    const std::string table = table_name(std::string("c_") + c.name);
    run("DROP TABLE IF EXISTS " + table);
    run("CREATE TABLE " + table + " (v " + c.declared + ")");
    run("SET STATEMENT sql_mode='' FOR INSERT INTO " + table + " VALUES (" + c.stored + ")");
    auto text_protocol = server->query("SELECT v FROM " + table);
    // The empty array binds nothing but sends the statement down the prepared path, where values
    // arrive in binary and have to be turned into the same text that the plain request above
    // receives.
    auto prepared = bound(*server, "SELECT v FROM " + table, "[]");
    run("DROP TABLE " + table);
    ASSERT_TRUE(text_protocol && prepared);
    EXPECT_TRUE(starts_with(prepared->body, R"({"status":"success")")) << prepared->body;
    EXPECT_EQ(prepared->body, text_protocol->body);
}

// Several values look different in the two protocols: text brings the INT(5) ZEROFILL 7 as 00007,
// binary as the number 7, and FLOAT(7,3) has to keep its places and show 1.500. DoubleMillion and
// Double cover both ways of writing a double, 1000000 and 1e20. LongText has 30000 bytes and
// LongBlob 10000, more than a small buffer would hold. BIT(10) b'1000000001' takes two bytes, 02
// and 01.
INSTANTIATE_TEST_SUITE_P(
    ColumnTypes, MysqlPreparedColumns,
    ::testing::Values(
        ColumnCase{"Int", "INT", "-7"}, ColumnCase{"Zerofill", "INT(5) ZEROFILL", "7"},
        ColumnCase{"Tinyint", "TINYINT", "-128"}, ColumnCase{"Smallint", "SMALLINT UNSIGNED", "65535"},
        ColumnCase{"Mediumint", "MEDIUMINT", "-8388608"},
        ColumnCase{"BigintUnsignedMax", "BIGINT UNSIGNED", "18446744073709551615"},
        ColumnCase{"Decimal", "DECIMAL(6,2)", "1.5"}, ColumnCase{"DecimalWide", "DECIMAL(65,30)", "-1.5e10"},
        ColumnCase{"Float", "FLOAT", "0.1"}, ColumnCase{"FloatLarge", "FLOAT", "3.4e38"},
        ColumnCase{"FloatFixed", "FLOAT(7,3)", "1.5"}, ColumnCase{"Double", "DOUBLE", "1e20"},
        ColumnCase{"DoubleSmall", "DOUBLE", "1.2345678901234567e-300"},
        ColumnCase{"DoubleMillion", "DOUBLE", "1e6"}, ColumnCase{"DoubleThird", "DOUBLE", "1/3"},
        ColumnCase{"Year", "YEAR", "2024"}, ColumnCase{"Time", "TIME", "'-01:02:03'"},
        ColumnCase{"TimeLong", "TIME", "'838:59:59'"}, ColumnCase{"TimeFraction", "TIME(3)", "'12:00:00.5'"},
        ColumnCase{"Datetime", "DATETIME", "'2024-01-31 13:45:07'"},
        ColumnCase{"DatetimeFraction", "DATETIME(6)", "'2024-01-31 13:45:07.000500'"},
        ColumnCase{"Date", "DATE", "'2024-07-31'"}, ColumnCase{"Timestamp", "TIMESTAMP NULL", "'2024-01-31 13:45:07'"},
        ColumnCase{"ZeroDatetime", "DATETIME", "'0000-00-00 00:00:00'"},
        ColumnCase{"ZeroDate", "DATE", "'0000-00-00'"}, ColumnCase{"NullInt", "INT", "NULL"},
        ColumnCase{"Char", "CHAR(3)", "'x'"}, ColumnCase{"Text", "TEXT", "'é€😀<&>'"},
        ColumnCase{"LongText", "LONGTEXT", "REPEAT('abc', 10000)"}, ColumnCase{"Enum", "ENUM('a','b')", "'b'"},
        ColumnCase{"Set", "SET('a','b')", "'a,b'"}, ColumnCase{"Json", "JSON", R"('{"a": [1, 2]}')"},
        ColumnCase{"Bit", "BIT(10)", "b'1000000001'"}, ColumnCase{"Binary", "BINARY(3)", "x'00ff41'"},
        ColumnCase{"Blob", "BLOB", "x'00ff'"}, ColumnCase{"LongBlob", "LONGBLOB", "REPEAT(x'ff00', 5000)"},
        ColumnCase{"Geometry", "POINT", "POINT(1, 2)"}),
    [](const auto& info) { return info.param.name; });

TEST_F(MysqlParams, WriteThenReadBack) {
    // BOOL is TINYINT(1) in MariaDB, so the bound true and false have to arrive as 1 and 0.
    writes_and_reads_back(*server, mysql_dialect, table_name(),
                          "(id INT PRIMARY KEY, name TEXT, score DOUBLE, flag BOOL)");
}
TEST_F(MysqlParams, CountsMustMatch) { counts_must_match(*server, mysql_dialect, table_name()); }
TEST_F(MysqlParams, OneStatementPerRequest) { one_statement_with_params(*server); }

TEST_F(MysqlParams, ConnectionsServeOnAfterRowsLeftUnread) {
    // A reply cut short by an error leaves rows unread; the next users of the
    // pooled connections must not see them (see also sql/servers).
    for (int i = 0; i < 20; ++i) {
        // The inner select yields 1, 2 and 3 where one value is allowed, so the statement fails
        // because of its rows, not its syntax.
        auto failed = bound(*server, "SELECT (SELECT seq FROM seq_1_to_3 WHERE seq > ?) AS v", "[0]");
        ASSERT_TRUE(failed);
        ASSERT_TRUE(starts_with(failed->body, R"({"status":"error")")) << failed->body;
        // A command without a result set comes next, and then a query whose single right answer is
        // 2; rows left from the failed statement would upset either.
        auto command = bound(*server, "DO ?", "[1]");
        ASSERT_TRUE(command);
        ASSERT_EQ(command->body, command_ok);
        auto rows = bound(*server, "SELECT seq AS v FROM seq_1_to_2 WHERE seq > ?", "[1]");
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->body, success_rows(R"([{"v":"2"}])"));
    }
}

}  // namespace
}  // namespace velq::test
