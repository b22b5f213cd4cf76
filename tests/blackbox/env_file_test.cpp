// Settings from a .env file in the working directory.

#include <gtest/gtest.h>

#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// Writes a .env file into a temporary directory, starts the server there and judges the result by
// replies, log and exit status. A good file supplies what the environment leaves unset, a broken
// one ends start-up with status 1, and a missing one is passed over without a word. The text built
// here mixes the accepted forms: export, a colon as separator, quotes, a comment after a value,
// and an unset variable that expands to nothing, which leaves file.db. The extra text comes last,
// so a broken line there follows good ones.
std::string env_file(int port, const std::string& extra = "") {
    return "# settings\nexport SERVER_HOST=127.0.0.1\nSERVER_PORT: " + std::to_string(port) +
           "\nAPI_KEYS=\"from-file\"  # the key\nDB_DRIVER=sqlite\nDB_DATABASE=${MISSING}file.db\n" + extra;
}

TEST(EnvFile, SuppliesSettingsAndTheEnvironmentWins) {
    TempDir dir;
    int port = free_port();
    // These lines end in CR LF while the ones before end in LF. A carriage return kept in the
    // value would make DEBUG differ from yes.
    dir.write(".env", env_file(port, "DEBUG=yes\r\nAPP_URL=http://file\r\n"));
    VelqProcess velq;
    // Set in the environment, even to empty text: the file does not replace them.
    velq.start({{"API_KEYS", "from-env"}, {"APP_URL", ""}}, dir.path());
    // The port is given in the file alone, so listening on it already shows that the file was
    // read.
    ASSERT_TRUE(velq.wait_listening(port)) << velq.log();

    auto from_env = request(port, "GET", "/?api_key=from-env");
    ASSERT_TRUE(from_env);
    EXPECT_NE(from_env->body.find("VELQ API Works"), std::string::npos);
    auto from_file = request(port, "GET", "/?api_key=from-file");
    ASSERT_TRUE(from_file);
    // A mismatch shows that the file's key was replaced by the environment's and not added to it.
    EXPECT_NE(from_file->body.find("API Key mismatch"), std::string::npos);

    // A statement that writes makes SQLite create its file. The name is relative, so it appears in
    // the process's working directory.
    auto query = request(port, "GET", "/query?api_key=from-env&sql=" + url_encode("CREATE TABLE t(x)"));
    ASSERT_TRUE(query);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "file.db"));
    // The result is not asserted here; if the line never comes, the check below fails and prints
    // the log.
    velq.wait_log_contains("Authenticating user...");
    std::string log = velq.log();
    EXPECT_NE(log.find("APP URL:  ..."), std::string::npos) << log;         // the empty environment value stayed
    EXPECT_NE(log.find("Authenticating user..."), std::string::npos) << log;  // DEBUG came from the file
}

struct BrokenCase {
    const char* name;
    std::string content;  // empty: .env is a directory
};

class BrokenEnvFile : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenEnvFile, StopsStartUpWithTheFatalLine) {
    TempDir dir;
    // A directory named .env exists but cannot be read as a file, so it has to be an error and not
    // count as missing.
    if (GetParam().content.empty())
        std::filesystem::create_directory(dir.path() / ".env");
    else
        dir.write(".env", GetParam().content);
    VelqProcess velq;
    velq.start({}, dir.path());
    auto status = velq.wait_exit();
    ASSERT_TRUE(status);
    // Status 1 belongs to a bad file; settings that fail the later checks end with 2, as the last
    // test shows.
    EXPECT_EQ(*status, 1);
    std::string log = velq.log();
    EXPECT_NE(log.find(" Error loading .env file\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("panic"), std::string::npos) << log;
}

// Port 1 is only filler, as start-up ends before a port is used. The byte order mark puts three
// bytes before the #, so the line no longer starts as a comment. The long line is 2 + 65,534 =
// 65,536 bytes before its newline.
INSTANTIATE_TEST_SUITE_P(Files, BrokenEnvFile,
                         ::testing::Values(BrokenCase{"Directory", ""},
                                           BrokenCase{"WordWithoutSeparator", env_file(1, "oops\n")},
                                           BrokenCase{"ByteOrderMarkBeforeComment", "\xEF\xBB\xBF# comment\n"},
                                           BrokenCase{"LineTooLong", "A=" + std::string(65'534, 'x') + "\n"}),
                         [](const auto& info) { return info.param.name; });

TEST(EnvFile, NothingIsSetWhenALaterLineFails) {
    // The first lines are fine, but nothing of them may be used: start-up ends at the file.
    TempDir dir;
    // The port is a free one, so a server that wrongly went on would not be stopped by a port
    // already in use.
    dir.write(".env", env_file(free_port(), "broken line\n"));
    VelqProcess velq;
    velq.start({}, dir.path());
    auto status = velq.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(velq.log().find("Starting server"), std::string::npos);
}

TEST(EnvFile, MissingFileIsSilent) {
    TempDir dir;
    VelqProcess velq;
    velq.start({{"API_KEYS", "k"}}, dir.path());  // no SERVER_HOST: start-up stops at the checks
    auto status = velq.wait_exit();
    ASSERT_TRUE(status);
    // Status 2 shows that start-up got past the file stage and reached the settings checks.
    EXPECT_EQ(*status, 2);
    EXPECT_EQ(velq.log().find(".env"), std::string::npos);
}

}  // namespace
}  // namespace velq::test
