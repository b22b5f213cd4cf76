#pragma once
// The shape of a log line: local date and time, a blank, the message, one newline
// ("2024/01/31 13:45:07 message\n"; a message that ends in a newline gets no second one).

#include <ctime>
#include <string>
#include <string_view>

namespace velq::log {

std::string format_line(std::string_view message, std::time_t when);

}  // namespace velq::log
