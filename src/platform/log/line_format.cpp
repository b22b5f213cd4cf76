/*
 * Builds a stamped log line in one reserved string.
 */
#include "platform/log/line_format.hpp"

namespace velq::log {

std::string format_line(std::string_view message, std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    std::string line;
    // The extra byte is for the newline that may be added below.
    line.reserve(n + message.size() + 1);
    line.append(stamp, n);
    line.append(message);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    return line;
}

}  // namespace velq::log
