#include "platform/sql/sqlite/database_text.hpp"

#include <optional>

#include "platform/text/ascii.hpp"
#include "platform/text/percent.hpp"
#include "platform/text/pieces.hpp"

namespace velq::sql::sqlite {
namespace {

bool is_name_start(char c) { return text::is_alpha(c) || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || text::is_digit(c); }

}  // namespace

bool is_pragma_call(std::string_view text) {
    const std::size_t open = text.find('(');
    // Empty text gives npos, so back() is not reached on an empty view; refusing 0 leaves front()
    // below a character to read.
    if (open == 0 || open == std::string_view::npos || text.back() != ')') return false;
    const std::string_view name = text.substr(0, open);
    // For "busy_timeout(50)" open is 12 and the size 16, so the value is the 2 characters from 13
    // on.
    const std::string_view value = text.substr(open + 1, text.size() - open - 2);
    if (!is_name_start(name.front())) return false;
    for (char c : name)
        if (!is_name_char(c)) return false;
    // The explicit length 2 keeps the NUL in the searched set; a plain literal would end before
    // it.
    return !value.empty() && value.find_first_of(std::string_view(";\0", 2)) == std::string_view::npos;
}

Result<OpenTarget> parse_database_text(std::string_view setting) {
    OpenTarget target;
    const std::size_t question = setting.find('?');
    // "a.db?x=1" opens "a.db", while "file:a.db?x=1" stays whole; the options of both are still
    // scanned for _pragma.
    const bool uri = setting.starts_with("file:");
    // The engine reads a URI's query itself and ignores parameters it does not know.
    target.filename = std::string(uri ? setting : setting.substr(0, question));
    if (question == std::string_view::npos) return target;

    std::optional<Error> error;
    text::for_each_piece(setting.substr(question + 1), '&', [&](std::string_view item) {
        if (item.empty()) return true;
        const std::size_t eq = item.find('=');
        const auto key = text::percent_decode(item.substr(0, eq), text::Plus::blank);
        // Only the first "=" splits, and an item without one gets an empty value, so a bare
        // "_pragma" is refused below.
        const auto value = text::percent_decode(
            eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1), text::Plus::blank);
        if (!key || !value) {
            error = Error{"invalid escape in database option \"" + std::string(item) + "\""};
            return false;
        }
        if (*key != "_pragma") return true;
        // One statement with one argument: a ";" would let the text run more statements.
        if (!is_pragma_call(*value)) {
            error = Error{"invalid database option \"" + std::string(item) +
                          "\": _pragma takes NAME(VALUE), NAME of letters, digits and _ not starting with a digit, "
                          "VALUE not empty and without \";\""};
            return false;
        }
        target.pragmas.push_back("PRAGMA " + *value);
        return true;
    });
    if (error) return *error;
    return target;
}

}  // namespace velq::sql::sqlite
