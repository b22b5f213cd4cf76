/*
 * Makes a uniquely named directory under the system's temporary path on construction and deletes
 * the whole tree on destruction. Tests reach into it through path(), file() and write().
 */
#pragma once
// A temporary directory of a test's own, removed with everything in it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace velq::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velq-test.XXXXXX").string();
        // mkdtemp replaces the X's inside pattern's own buffer, so pattern holds the real name
        // afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch directory";
        path_ = pattern;
    }
    ~TempDir() {
        // With an error_code, filesystem errors do not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    void write(const std::string& name, const std::string& content) const {
        std::ofstream(path_ / name, std::ios::binary | std::ios::trunc) << content;
    }

private:
    std::filesystem::path path_;
};

}  // namespace velq::test
