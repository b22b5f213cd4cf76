#include "platform/sql/sqlite/shared_shape.hpp"

#include <array>

#include "platform/text/ascii.hpp"
#include "platform/text/decimal.hpp"

namespace velq::sql::sqlite {
namespace {

constexpr std::size_t max_digits = 18;  // below 2^63 whatever they are

using text::is_digit;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
// What may follow the first character of a word or a number in the engine's tokenizer.
bool continues_word(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || is_digit(c) || text::is_alpha(c) || c == '_' || c == '$';
}
bool starts_word(char c) { return continues_word(c) && !is_digit(c) && c != '$'; }

// Words that end the WHERE clause of a SELECT outside brackets.
bool ends_where(std::string_view word) {
    static constexpr std::array<std::string_view, 9> words = {"GROUP",  "ORDER",     "LIMIT",  "HAVING",   "WINDOW",
                                                              "UNION", "INTERSECT", "EXCEPT", "RETURNING"};
    for (std::string_view end : words)
        if (text::iequals(word, end)) return true;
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

    std::string_view spelled(const Token& token) const { return text_.substr(token.start, token.end - token.start); }
    // A mark of punctuation the tokens have no kind of their own for (`,`, `.`).
    bool is_mark(const Token& token, std::string_view mark) const {
        return token.kind == Kind::other && spelled(token) == mark;
    }
    // A word, spelled in any letter case.
    bool is_word(const Token& token, std::string_view word) const {
        return token.kind == Kind::word && text::iequals(spelled(token), word);
    }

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
    ShapeMaker(std::string_view text, const Tokens& tokens) : text_(text), tokens_(tokens) {}

    // A run of digits the engine reads as a whole number of its own; anything else
    // a number token may be (1.5, 1e3, 0x10, 007, too many digits) stays.
    void take_number(const Tokens::Token& token) {
        const std::string_view digits = tokens_.spelled(token);
        if (digits.size() > max_digits || (digits.size() > 1 && digits[0] == '0')) return;
        const text::ParsedInt number = text::parse_int64(digits);
        if (number.failure == text::IntFailure::none) take(token, number.value);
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
    const Tokens& tokens_;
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
    // Most texts without one are read whole for nothing otherwise ("SELECT 1", ranges).
    if (text.find('=') == std::string_view::npos) return std::nullopt;
    ShapeMaker shape(text, tokens);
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
                    in_where = tokens.is_word(token, "WHERE");
                } else if (ends_where(tokens.spelled(token))) {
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
bool skip_name(Tokens& tokens, Tokens::Token& token) {
    for (;;) {
        if (token.kind != Tokens::Kind::word && token.kind != Tokens::Kind::quoted) return false;
        token = tokens.next();
        if (!tokens.is_mark(token, ".")) return true;
        token = tokens.next();
    }
}

// INSERT INTO name [(columns)] VALUES (...), ...: the numbers and strings of the
// rows themselves, not inside brackets of their own. Nothing may follow the rows.
std::optional<SharedShape> insert_shape(std::string_view text, Tokens& tokens) {
    ShapeMaker shape(text, tokens);
    Tokens::Token token = tokens.next();
    if (!tokens.is_word(token, "INTO")) return std::nullopt;
    token = tokens.next();
    if (!skip_name(tokens, token)) return std::nullopt;
    if (token.kind == Tokens::Kind::open) {
        for (token = tokens.next(); token.kind != Tokens::Kind::close; token = tokens.next()) {
            const bool name = token.kind == Tokens::Kind::word || token.kind == Tokens::Kind::quoted;
            if (!name && !tokens.is_mark(token, ",")) return std::nullopt;
        }
        token = tokens.next();
    }
    if (!tokens.is_word(token, "VALUES")) return std::nullopt;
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
        if (tokens.is_mark(token, ",")) continue;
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
    if (tokens.is_word(first, "SELECT")) return select_shape(text, tokens);
    if (tokens.is_word(first, "INSERT")) return insert_shape(text, tokens);
    return std::nullopt;
}

bool is_single_change(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return false;
    Tokens tokens(text);
    const Tokens::Token first = tokens.next();
    if (!tokens.is_word(first, "INSERT") && !tokens.is_word(first, "REPLACE") && !tokens.is_word(first, "UPDATE") &&
        !tokens.is_word(first, "DELETE")) {
        return false;
    }
    for (int depth = 0;;) {
        const Tokens::Token token = tokens.next();
        switch (token.kind) {
            case Tokens::Kind::end:
            case Tokens::Kind::semicolon: return depth == 0 && ends_statement(tokens, token);
            case Tokens::Kind::unclosed: return false;
            case Tokens::Kind::open: ++depth; break;
            case Tokens::Kind::close:
                if (--depth < 0) return false;
                break;
            default: break;
        }
    }
}

}  // namespace velq::sql::sqlite
