#include "platform/sql/sqlite/database_text.hpp"

#include <optional>

#include "platform/form/query_string.hpp"

namespace velq::sql::sqlite {
namespace {

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

}  // namespace

bool is_pragma_call(std::string_view text) {
    const std::size_t open = text.find('(');
    if (open == 0 || open == std::string_view::npos || text.back() != ')') return false;
    const std::string_view name = text.substr(0, open);
    const std::string_view value = text.substr(open + 1, text.size() - open - 2);
    if (!is_name_start(name.front())) return false;
    for (char c : name)
        if (!is_name_char(c)) return false;
    return !value.empty() && value.find_first_of(std::string_view(";\0", 2)) == std::string_view::npos;
}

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
        if (*key != "_pragma") continue;
        // One statement with one argument: a ";" would let the text run more statements.
        if (!is_pragma_call(*value)) {
            return Error{"invalid database option \"" + std::string(item) +
                         "\": _pragma takes NAME(VALUE), NAME of letters, digits and _ not starting with a digit, "
                         "VALUE not empty and without \";\""};
        }
        target.pragmas.push_back("PRAGMA " + *value);
    }
    return target;
}

}  // namespace velq::sql::sqlite
