/*
 * Copies a .env file into the process environment in three steps: read_file() collects the bytes,
 * parse() turns them into entries, and load() sets the missing ones. A failed read or parse
 * returns before the first setenv(), so the environment is either left alone or updated from a
 * complete result.
 */
#include "platform/dotenv/dotenv.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_set>

extern char** environ;

namespace velq::dotenv {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    // A copy would close the same descriptor number a second time, perhaps after it had been
    // reused.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// A directory opens fine on Linux; its read() fails with EISDIR.
std::optional<std::string> read_file(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    std::string bytes;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        // A signal can interrupt read() before any byte arrives; the read is then repeated instead
        // of failing the load.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::unordered_set<std::string> environment_names() {
    std::unordered_set<std::string> names;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // An entry without "=" makes find() return npos, so its whole text is taken as the name.
        names.emplace(text.substr(0, text.find('=')));
    }
    return names;
}

// setenv() would silently cut at a NUL byte instead of refusing.
bool settable(const std::string& key, const std::string& value) {
    return key.find('\0') == std::string::npos && value.find('\0') == std::string::npos;
}

}  // namespace

bool load(const std::string& path) {
    std::optional<std::string> bytes = read_file(path);
    if (!bytes) return false;
    ParseOutcome outcome = parse(*bytes);
    if (!outcome.ok()) return false;

    // Only what the environment held before loading is protected.
    const std::unordered_set<std::string> present = environment_names();
    for (const auto& [key, value] : outcome.entries) {
        // The snapshot is tested rather than the live environment, so names set by this loop never
        // count as held.
        if (present.contains(key) || !settable(key, value)) continue;
        ::setenv(key.c_str(), value.c_str(), 1);  // refusals (empty key) are ignored
    }
    return true;
}

}  // namespace velq::dotenv
