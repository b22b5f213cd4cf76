#include "platform/sql/sqlite/database_text.hpp"

#include <optional>

#include "platform/form/query_string.hpp"

namespace velq::sql::sqlite {

Result<OpenTarget> parse_database_text(std::string_view text) {
    OpenTarget target;
    const std::size_t question = text.find('?');
    const bool uri = text.starts_with("file:");
    // The engine reads a URI's query itself and ignores parameters it does not know.
    target.filename = std::string(uri ? text : text.substr(0, question));
    if (question == std::string_view::npos) return target;

    std::string_view options = text.substr(question + 1);
    while (!options.empty()) {
        const std::size_t amp = options.find('&');
        const std::string_view item = options.substr(0, amp);
        options = amp == std::string_view::npos ? std::string_view{} : options.substr(amp + 1);
        if (item.empty()) continue;

        const std::size_t eq = item.find('=');
        const std::optional<std::string> key = form::unescape(item.substr(0, eq));
        const std::optional<std::string> value =
            form::unescape(eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1));
        if (!key || !value) {
            return Error{"invalid escape in database option \"" + std::string(item) + "\""};
        }
        if (*key == "_pragma") target.pragmas.push_back("PRAGMA " + *value);
    }
    return target;
}

}  // namespace velq::sql::sqlite
