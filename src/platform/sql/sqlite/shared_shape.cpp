#include "platform/sql/sqlite/shared_shape.hpp"

#include <array>

#include "platform/text/ascii.hpp"

namespace velq::sql::sqlite {
namespace {

constexpr std::size_t max_digits = 18;  // below 2^63 whatever they are

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// What may follow the first character of a word or a number in the engine's tokenizer.
bool continues_word(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}
bool starts_word(char c) { return continues_word(c) && !is_digit(c) && c != '$'; }

bool word_is(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (text::to_upper(word[i]) != upper[i]) return false;
    return true;
}

// Words that end the WHERE clause of a SELECT outside brackets.
bool ends_where(std::string_view word) {
    static constexpr std::array<std::string_view, 9> words = {"GROUP",  "ORDER",     "LIMIT",  "HAVING",   "WINDOW",
                                                              "UNION", "INTERSECT", "EXCEPT", "RETURNING"};
    for (std::string_view end : words)
        if (word_is(word, end)) return true;
    return false;
}

// Reads the text token by token, skipping spaces and comments.
class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    enum class Kind { end, word, number, quoted, equals, open, close, semicolon, placeholder, other, unclosed };
    struct Token {
        Kind kind;
        std::size_t start, end;
    };

    Token next() {
        skip_spaces_and_comments();
        const std::size_t start = at_;
        if (at_ >= text_.size()) return {Kind::end, start, start};
        const char c = text_[at_++];
        if (is_digit(c) || (c == '.' && at_ < text_.size() && is_digit(text_[at_]))) {
            while (at_ < text_.size() && (continues_word(text_[at_]) || text_[at_] == '.')) ++at_;
            return {Kind::number, start, at_};
        }
        if (starts_word(c)) {
            while (at_ < text_.size() && continues_word(text_[at_])) ++at_;
            return {Kind::word, start, at_};
        }
        switch (c) {
            case '\'':
            case '"':
            case '`': return quoted(start, c);
            case '[': return quoted(start, ']');
            case '=':
                if (at_ < text_.size() && text_[at_] == '=') ++at_;
                return {Kind::equals, start, at_};
            case '<':
            case '>':
            case '!':
                // <=, >=, !=, <>, <<, >>: one operator, never a lone `=`.
                if (at_ < text_.size() && (text_[at_] == '=' || text_[at_] == '>' || text_[at_] == '<')) ++at_;
                return {Kind::other, start, at_};
            case '(': return {Kind::open, start, at_};
            case ')': return {Kind::close, start, at_};
            case ';': return {Kind::semicolon, start, at_};
            case '?':
            case ':':
            case '@':
            case '$':
            case '#': return {Kind::placeholder, start, at_};
            default: return {Kind::other, start, at_};
        }
    }

private:
    void skip_spaces_and_comments() {
        while (at_ < text_.size()) {
            if (is_space(text_[at_])) {
                ++at_;
            } else if (text_.substr(at_, 2) == "--") {
                const std::size_t line_end = text_.find('\n', at_);
                at_ = line_end == std::string_view::npos ? text_.size() : line_end + 1;
            } else if (text_.substr(at_, 2) == "/*") {
                const std::size_t comment_end = text_.find("*/", at_ + 2);
                at_ = comment_end == std::string_view::npos ? text_.size() : comment_end + 2;
            } else {
                return;
            }
        }
    }

    // A string or a quoted name; a doubled closing quote stands for itself.
    Token quoted(std::size_t start, char close) {
        while (at_ < text_.size()) {
            if (text_[at_++] != close) continue;
            if (close != ']' && at_ < text_.size() && text_[at_] == close) {
                ++at_;
                continue;
            }
            return {Kind::quoted, start, at_};
        }
        return {Kind::unclosed, start, at_};
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<SharedShape> shared_shape(std::string_view text) {
    // The engine reads a text only up to a NUL byte.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    Tokens tokens(text);
    Tokens::Token token = tokens.next();
    if (token.kind != Tokens::Kind::word || !word_is(text.substr(token.start, token.end - token.start), "SELECT")) {
        return std::nullopt;
    }
    SharedShape shape;
    std::size_t copied = 0;  // text up to here is in shape.text
    int depth = 0;
    bool in_where = false, after_where = false, after_equals = false;
    for (token = tokens.next(); token.kind != Tokens::Kind::end; token = tokens.next()) {
        const std::string_view spelled = text.substr(token.start, token.end - token.start);
        switch (token.kind) {
            case Tokens::Kind::placeholder:
            case Tokens::Kind::unclosed: return std::nullopt;
            case Tokens::Kind::open: ++depth; break;
            case Tokens::Kind::close:
                if (--depth < 0) return std::nullopt;
                break;
            case Tokens::Kind::semicolon:
                // One statement only: nothing but spaces and comments may follow.
                if (depth != 0 || tokens.next().kind != Tokens::Kind::end) return std::nullopt;
                break;
            case Tokens::Kind::word:
                if (depth != 0 || after_where) break;
                if (!in_where) {
                    in_where = word_is(spelled, "WHERE");
                } else if (ends_where(spelled)) {
                    in_where = false;
                    after_where = true;
                }
                break;
            case Tokens::Kind::number:
                if (!(in_where && depth == 0 && after_equals) || spelled.size() > max_digits) break;
                if (spelled.size() > 1 && spelled[0] == '0') break;
                if (spelled.find_first_not_of("0123456789") != std::string_view::npos) break;
                {
                    std::int64_t value = 0;
                    for (char digit : spelled) value = value * 10 + (digit - '0');
                    shape.values.push_back(value);
                    shape.text.append(text.substr(copied, token.start - copied));
                    shape.text.push_back('?');
                    copied = token.end;
                }
                break;
            default: break;
        }
        after_equals = token.kind == Tokens::Kind::equals;
    }
    if (shape.values.empty() || depth != 0) return std::nullopt;
    shape.text.append(text.substr(copied));
    return shape;
}

}  // namespace velq::sql::sqlite
