/*
 * Runs load on real files in a temporary directory and checks what reaches the process
 * environment. Each test writes a .env file, loads it and reads variables back through env. The
 * environment is shared by the whole process, so the fixture saves and clears the touched names
 * first and restores them afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/dotenv/dotenv.hpp"
#include "support/temp_dir.hpp"

namespace velq::dotenv {
namespace {

#define VAR(suffix) "VELQ_DOTENV_TEST_" suffix

// A test that sets a further variable must list it here, or its value leaks into later tests.
const std::vector<std::string> touched = {VAR("SET"), VAR("EMPTY"), VAR("NEW"), VAR("REF"), VAR("NUL")};

// Keeps an unset variable (nullopt) apart from one set to an empty string, which load treats
// differently.
std::optional<std::string> env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Starts each test with the touched variables unset and puts them back after.
class DotenvLoad : public testing::Test {
protected:
    void SetUp() override {
        for (const auto& name : touched) {
            saved_.emplace_back(name, env(name));
            ::unsetenv(name.c_str());
        }
    }

    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            // Variables that were unset before must be removed again, since setting them to ""
            // would make them count as present.
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    std::string write(const std::string& text) {
        dir_.write(".env", text);
        return dir_.file(".env");
    }

    test::TempDir dir_;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DotenvLoad, SetsOnlyVariablesTheEnvironmentLacks) {
    ::setenv(VAR("SET"), "outer", 1);
    ::setenv(VAR("EMPTY"), "", 1);
    std::string path = write(VAR("SET") "=file\n" VAR("EMPTY") "=file\n" VAR("NEW") "=file\n"
                             VAR("REF") "=$" VAR("SET") "-$" VAR("EMPTY") "\n");

    ASSERT_TRUE(load(path));
    EXPECT_EQ(env(VAR("SET")), "outer");
    EXPECT_EQ(env(VAR("EMPTY")), "");
    EXPECT_EQ(env(VAR("NEW")), "file");
    // References see the file's values, not the environment's.
    EXPECT_EQ(env(VAR("REF")), "file-file");
}

TEST_F(DotenvLoad, FailureSetsNothing) {
    // In both texts the first line is valid and the second fails: one has no separator, the other
    // is 65536 bytes long. NEW must stay unset, so nothing may be exported before the whole file
    // has parsed.
    for (std::string text : {std::string(VAR("NEW") "=1\nbroken\n"),
                             std::string(VAR("NEW") "=1\n") + std::string(65536, 'x')}) {
        ASSERT_FALSE(load(write(text)));
        EXPECT_EQ(env(VAR("NEW")), std::nullopt);
    }
}

TEST_F(DotenvLoad, UnreadablePathsFail) {
    EXPECT_FALSE(load(dir_.path().string()));
    EXPECT_FALSE(load(dir_.file("missing")));
}

TEST_F(DotenvLoad, EmptyFileSucceeds) { EXPECT_TRUE(load(write(""))); }

TEST_F(DotenvLoad, RefusedVariablesAreSkipped) {
    std::string text = "=x\n" VAR("NUL") "=a";
    // The NUL byte is appended separately because building a string from a literal stops at the
    // first NUL.
    text += std::string(1, '\0') + "b\n" VAR("NEW") "=1\n";

    ASSERT_TRUE(load(write(text)));
    EXPECT_EQ(env(VAR("NUL")), std::nullopt);  // not cut short at the NUL
    EXPECT_EQ(env(VAR("NEW")), "1");
}

}  // namespace
}  // namespace velq::dotenv
