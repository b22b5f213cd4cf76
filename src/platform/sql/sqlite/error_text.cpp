#include "platform/sql/sqlite/error_text.hpp"

#include <string>
#include <string_view>

namespace velq::sql::sqlite {

Error engine_error(int code, sqlite3* db) {
    const int primary = code & 0xff;
    const std::string_view standard = sqlite3_errstr(primary);
    // Without a handle (out of memory while opening) the standard text is all there is.
    const std::string_view message = db != nullptr ? sqlite3_errmsg(db) : standard;

    std::string text(standard);
    if (message != standard) {
        text += ": ";
        text += message;
    }
    text += " (";
    text += std::to_string(primary);
    text += ")";
    if (primary == SQLITE_BUSY) text += " (SQLITE_BUSY)";
    return Error{std::move(text)};
}

}  // namespace velq::sql::sqlite
