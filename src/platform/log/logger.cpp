#include "platform/log/logger.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>

namespace velq::log {
namespace {

std::mutex& line_lock() {
    static std::mutex lock;
    return lock;
}

std::string format_line(std::string_view message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    std::string line(stamp, n);
    line.append(message);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    return line;
}

void write_all(const std::string& line) {
    std::lock_guard guard(line_lock());
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void print(std::string_view message) { write_all(format_line(message)); }

void fatal(std::string_view message) {
    write_all(format_line(message));
    std::_Exit(1);
}

}  // namespace velq::log
