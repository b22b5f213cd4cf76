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
        // x'0A' is a blob, not a name and a string.
        if ((c == 'x' || c == 'X') && at_ < text_.size() && text_[at_] == '\'') {
            ++at_;
            const Token blob = quoted(start, '\'');
            return {blob.kind == Kind::unclosed ? Kind::unclosed : Kind::other, start, at_};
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

// The shape being made: the text with placeholders up to the last value taken
// out, and the values.
class ShapeMaker {
public:
    explicit ShapeMaker(std::string_view text) : text_(text) {}

    // A run of digits the engine reads as a whole number of its own; anything else
    // a number token may be (1.5, 1e3, 0x10, 007, too many digits) stays.
    void take_number(const Tokens::Token& token) {
        const std::string_view digits = spelled(token);
        if (digits.size() > max_digits || (digits.size() > 1 && digits[0] == '0')) return;
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) return;
        std::int64_t value = 0;
        for (char digit : digits) value = value * 10 + (digit - '0');
        take(token, value);
    }
    // A string between single quotes (a name in double quotes or brackets stays).
    void take_string(const Tokens::Token& token) {
        if (text_[token.start] != '\'') return;
        std::string value;
        const std::string_view inside = text_.substr(token.start + 1, token.end - token.start - 2);
        for (std::size_t i = 0; i < inside.size(); ++i) {
            value.push_back(inside[i]);
            if (inside[i] == '\'') ++i;  // '' stands for one quote
        }
        take(token, std::move(value));
    }
    std::optional<SharedShape> finish() {
        if (shape_.values.empty()) return std::nullopt;
        shape_.text.append(text_.substr(copied_));
        return std::move(shape_);
    }
    std::string_view spelled(const Tokens::Token& token) const {
        return text_.substr(token.start, token.end - token.start);
    }

private:
    void take(const Tokens::Token& token, Param value) {
        if (shape_.values.empty()) {
            shape_.text.reserve(text_.size());
            shape_.values.reserve(4);
        }
        shape_.values.push_back(std::move(value));
        shape_.text.append(text_.substr(copied_, token.start - copied_));
        shape_.text.push_back('?');
        copied_ = token.end;
    }

    std::string_view text_;
    SharedShape shape_;
    std::size_t copied_ = 0;  // text up to here is in shape_.text
};

bool ends_statement(Tokens& tokens, const Tokens::Token& token) {
    // One statement only: nothing but spaces and comments may follow its semicolon.
    return token.kind == Tokens::Kind::end ||
           (token.kind == Tokens::Kind::semicolon && tokens.next().kind == Tokens::Kind::end);
}

// SELECT: numbers and strings right after `=` or `==` in the WHERE clause, outside brackets.
std::optional<SharedShape> select_shape(std::string_view text, Tokens& tokens) {
    ShapeMaker shape(text);
    int depth = 0;
    bool in_where = false, after_where = false, after_equals = false;
    for (Tokens::Token token = tokens.next();; token = tokens.next()) {
        switch (token.kind) {
            case Tokens::Kind::end:
            case Tokens::Kind::semicolon:
                if (depth != 0 || !ends_statement(tokens, token)) return std::nullopt;
                return shape.finish();
            case Tokens::Kind::placeholder:
            case Tokens::Kind::unclosed: return std::nullopt;
            case Tokens::Kind::open: ++depth; break;
            case Tokens::Kind::close:
                if (--depth < 0) return std::nullopt;
                break;
            case Tokens::Kind::word:
                if (depth != 0 || after_where) break;
                if (!in_where) {
                    in_where = word_is(shape.spelled(token), "WHERE");
                } else if (ends_where(shape.spelled(token))) {
                    in_where = false;
                    after_where = true;
                }
                break;
            case Tokens::Kind::number:
                if (in_where && depth == 0 && after_equals) shape.take_number(token);
                break;
            case Tokens::Kind::quoted:
                if (in_where && depth == 0 && after_equals) shape.take_string(token);
                break;
            default: break;
        }
        after_equals = token.kind == Tokens::Kind::equals;
    }
}

// A name, quoted or not, possibly after its schema's name and a dot; false when the
// text has no name there. Leaves `token` on what follows the name.
bool skip_name(Tokens& tokens, Tokens::Token& token, std::string_view text) {
    for (;;) {
        if (token.kind != Tokens::Kind::word && token.kind != Tokens::Kind::quoted) return false;
        token = tokens.next();
        if (!(token.kind == Tokens::Kind::other && text.substr(token.start, token.end - token.start) == ".")) {
            return true;
        }
        token = tokens.next();
    }
}

// INSERT INTO name [(columns)] VALUES (...), ...: the numbers and strings of the
// rows themselves, not inside brackets of their own. Nothing may follow the rows.
std::optional<SharedShape> insert_shape(std::string_view text, Tokens& tokens) {
    ShapeMaker shape(text);
    Tokens::Token token = tokens.next();
    if (token.kind != Tokens::Kind::word || !word_is(shape.spelled(token), "INTO")) return std::nullopt;
    token = tokens.next();
    if (!skip_name(tokens, token, text)) return std::nullopt;
    if (token.kind == Tokens::Kind::open) {
        for (token = tokens.next(); token.kind != Tokens::Kind::close; token = tokens.next()) {
            const bool comma = token.kind == Tokens::Kind::other && shape.spelled(token) == ",";
            if (!comma && token.kind != Tokens::Kind::word && token.kind != Tokens::Kind::quoted) return std::nullopt;
        }
        token = tokens.next();
    }
    if (token.kind != Tokens::Kind::word || !word_is(shape.spelled(token), "VALUES")) return std::nullopt;
    for (;;) {
        if (tokens.next().kind != Tokens::Kind::open) return std::nullopt;
        for (int depth = 1; depth > 0;) {
            token = tokens.next();
            switch (token.kind) {
                case Tokens::Kind::end:
                case Tokens::Kind::semicolon:
                case Tokens::Kind::placeholder:
                case Tokens::Kind::unclosed: return std::nullopt;
                case Tokens::Kind::open: ++depth; break;
                case Tokens::Kind::close: --depth; break;
                case Tokens::Kind::number:
                    if (depth == 1) shape.take_number(token);
                    break;
                case Tokens::Kind::quoted:
                    if (depth == 1) shape.take_string(token);
                    break;
                default: break;
            }
        }
        token = tokens.next();
        if (token.kind == Tokens::Kind::other && shape.spelled(token) == ",") continue;
        if (!ends_statement(tokens, token)) return std::nullopt;
        return shape.finish();
    }
}

}  // namespace

std::optional<SharedShape> shared_shape(std::string_view text) {
    // The engine reads a text only up to a NUL byte.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    Tokens tokens(text);
    const Tokens::Token first = tokens.next();
    if (first.kind != Tokens::Kind::word) return std::nullopt;
    const std::string_view word = text.substr(first.start, first.end - first.start);
    if (word_is(word, "SELECT")) return select_shape(text, tokens);
    if (word_is(word, "INSERT")) return insert_shape(text, tokens);
    return std::nullopt;
}

}  // namespace velq::sql::sqlite
