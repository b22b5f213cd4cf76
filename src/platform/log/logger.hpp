#pragma once
// The process log: one line per message on standard error, prefixed with the
// local date and time ("2024/01/31 13:45:07 "), written whole under a lock.

#include <string_view>

namespace velq::log {

void print(std::string_view message);
// Logs the message, then ends the process with exit status 1.
[[noreturn]] void fatal(std::string_view message);

}  // namespace velq::log
