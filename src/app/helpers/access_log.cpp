/*
 * Formats one finished request as a single text line and hands it to the logger.
 */
#include "app/helpers/access_log.hpp"

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/http/target.hpp"
#include "platform/log/logger.hpp"

namespace velq::helpers {

void LogAccess(const http::ReplyRecord& record) {
    const double milliseconds = std::chrono::duration<double, std::milli>(record.duration).count();
    char numbers[96];
    // snprintf returns the length it wanted, not what it stored, so the append below relies on the
    // text fitting in 95 characters. Keep that room when adding fields.
    const int length = std::snprintf(numbers, sizeof numbers, " %d %zu B %.3f ms id=", record.status, record.bytes,
                                     milliseconds);
    std::string line = "access: ";
    line.append(record.method).push_back(' ');
    line.append(http::escape_path(record.path));
    if (length > 0) line.append(numbers, static_cast<std::size_t>(length));
    line.append(record.request_id.empty() ? std::string_view("-") : record.request_id);
    log::print(line);
}

}  // namespace velq::helpers
