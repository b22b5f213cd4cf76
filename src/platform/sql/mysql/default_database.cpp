/*
 * Decides whether a session may have left its default database, so that a reset knows to select it
 * again. One check scans a statement's text for whole words, the other compares the name the
 * server reported; both answer true when in doubt.
 */
#include "platform/sql/mysql/default_database.hpp"

#include <array>

#include "platform/text/ascii.hpp"

namespace velq::sql::mysql {
namespace {

// Letters, digits and the other characters of unquoted names. A digit may stand
// right before a keyword: "/*!50000USE db*/" runs USE.
bool continues_word(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           byte >= 0x80;
}
bool starts_word_after(char c) { return continues_word(c) && !(c >= '0' && c <= '9'); }

// `word` must be in upper case, as only the text is folded. In "REUSE" the E before rules USE out,
// in "USED" the D after it does.
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    if (at > 0 && starts_word_after(text[at - 1])) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (text::to_upper(text[at + i]) != word[i]) return false;
    const std::size_t end = at + word.size();
    return end == text.size() || !continues_word(text[end]);
}

}  // namespace

bool may_change_default_database(std::string_view statement) {
    static constexpr std::array<std::string_view, 5> words = {"USE", "EXECUTE", "CALL", "DATABASE", "SCHEMA"};
    // String literals and comments are scanned too, so "SELECT 'use'" also gives true.
    for (std::size_t at = 0; at < statement.size(); ++at) {
        const char first = text::to_upper(statement[at]);
        for (std::string_view word : words)
            if (first == word[0] && word_at(statement, at, word)) return true;
    }
    return false;
}

bool reported_other_database(MYSQL* mysql, const std::string& database) {
    const char* reported = nullptr;
    // A failed lookup counts as a change; a null name counts as "", no default database.
    if (mariadb_get_infov(mysql, MARIADB_CONNECTION_SCHEMA, &reported) != 0) return true;
    return database != (reported != nullptr ? reported : "");
}

}  // namespace velq::sql::mysql
