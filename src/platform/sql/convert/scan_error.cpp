/*
 * Builds the message for a failed column from its index, its quoted name and the cause, which is
 * appended unchanged.
 */
#include <charconv>

#include "platform/sql/convert/message_quote.hpp"
#include "platform/sql/convert/holders.hpp"

namespace velq::sql::convert {

std::string scan_error(std::size_t index, std::string_view column_name, std::string_view cause) {
    // A 64-bit index has at most 20 digits, so to_chars cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    std::string message = "sql: Scan error on column index ";
    message.append(digits, end);
    message += ", name ";
    detail::append_quoted(message, column_name);
    message += ": ";
    message += cause;
    return message;
}

}  // namespace velq::sql::convert
