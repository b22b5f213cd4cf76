/*
 * Parses the whole text in one forward pass with a cursor that never moves back. read() drives the
 * array grammar and calls scalar() for each element, which picks a branch from the next byte and
 * appends one typed value to the result. When scalar() returns false, stop() has already left the
 * reason in error_, and read() turns that into a result with no values, the reason and the cursor
 * position. Nested arrays and objects are refused, so nothing here recurses.
 */
#include "platform/json/scalar_array.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/text/utf8.hpp"

namespace velq::json {
namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    ScalarArray read() {
        ScalarArray out;
        skip_blanks();
        if (!take('[')) return fail(out, "not an array");
        skip_blanks();
        if (!take(']')) {
            for (;;) {
                // Checked before a value is parsed, so exactly 65535 values pass and a 65536th is
                // refused unread.
                if (out.values.size() == max_scalar_array_size) return fail(out, "too many values");
                skip_blanks();
                // After a comma a value must follow: "[1,]" gets here with "]" next and fails with
                // "expected a value".
                if (!scalar(out.values)) return fail(out, error_);
                skip_blanks();
                if (take(']')) break;
                if (!take(',')) return fail(out, "expected ',' or ']'");
            }
        }
        skip_blanks();
        if (at_ != text_.size()) return fail(out, "text after the array");
        return out;
    }

private:
    // Clears what was read so far, so a failed result never carries a partial array. The reasons
    // are views of string literals and stay valid after the Reader is gone.
    ScalarArray& fail(ScalarArray& out, std::string_view why) {
        out.values.clear();
        out.error = why;
        out.error_at = at_;
        return out;
    }

    bool at_end() const { return at_ >= text_.size(); }
    // The '\0' at the end matches no branch of scalar(), so text that ends early is reported as
    // "expected a value".
    char peek() const { return at_end() ? '\0' : text_[at_]; }
    bool take(char c) {
        if (at_end() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    // Looks at the letters alone: in "truex" the word is taken, and read() then stops at the "x"
    // for want of a comma or bracket.
    bool take_word(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    void skip_blanks() {
        while (!at_end() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool stop(std::string_view why) {
        error_ = why;
        return false;
    }

    bool scalar(std::vector<Scalar>& values) {
        const char c = peek();
        if (c == '"') {
            std::string value;
            if (!string(value)) return false;
            values.emplace_back(std::move(value));
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number(values);
        if (take_word("true")) return values.emplace_back(true), true;
        if (take_word("false")) return values.emplace_back(false), true;
        if (take_word("null")) return values.emplace_back(Null{}), true;
        if (c == '[' || c == '{') return stop("not a scalar");
        return stop("expected a value");
    }

    // Returns false when not even one digit was there, which is how "-", "1." and "1e" are
    // refused.
    bool digits() {
        const std::size_t start = at_;
        while (!at_end() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        return at_ > start;
    }

    bool number(std::vector<Scalar>& values) {
        const std::size_t start = at_;
        take('-');
        // A first zero must stand alone in the whole part: "0.5" passes, "05" stops as a leading
        // zero.
        if (take('0')) {
            if (!at_end() && text_[at_] >= '0' && text_[at_] <= '9') return stop("leading zero");
        } else if (!digits()) {
            return stop("expected a digit");
        }
        bool integral = true;
        if (take('.')) {
            integral = false;
            if (!digits()) return stop("expected a digit");
        }
        if (take('e') || take('E')) {
            // An exponent makes the value a double even when it is whole: "1e2" yields 100.0, not
            // the integer 100.
            integral = false;
            if (!take('+')) take('-');
            if (!digits()) return stop("expected a digit");
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        // A whole number too large for 64 bits falls through to the double below:
        // 9223372036854775807 stays an integer, while 9223372036854775808 becomes a double.
        if (integral) {
            std::int64_t value = 0;
            const auto [end, ec] = std::from_chars(first, last, value);
            if (ec == std::errc() && end == last) return values.emplace_back(value), true;
        }
        double value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        // Refuses numbers a double can't hold, such as 1e400, instead of storing an infinity.
        if (ec != std::errc() || end != last || !std::isfinite(value)) return stop("number out of range");
        values.emplace_back(value);
        return true;
    }

    bool hex4(char32_t& value) {
        // The subtraction can't wrap, because at_ never passes the end of the text.
        if (text_.size() - at_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<char32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // \uXXXX, or a surrogate pair of two; a lone surrogate is no character.
    bool unicode_escape(std::string& out) {
        char32_t cp = 0;
        if (!hex4(cp)) return stop("bad \\u escape");
        // The low half of a pair can't come first; it is only accepted right after a high half,
        // below.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return stop("lone surrogate");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            char32_t low = 0;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return stop("lone surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(out, cp);
        return true;
    }

    bool string(std::string& out) {
        // Relies on scalar() having seen the quote; it is skipped here without a check.
        ++at_;  // the opening quote
        for (;;) {
            if (at_end()) return stop("unterminated string");
            const unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            // Control bytes must arrive escaped: a raw newline ends the parse, while the two
            // characters \n are decoded below.
            if (c < 0x20) return stop("control character in string");
            if (c == '\\') {
                ++at_;
                if (at_end()) return stop("unterminated string");
                const char e = text_[at_++];
                switch (e) {
                    case '"': out.push_back('"'); break;
                    case '\\': out.push_back('\\'); break;
                    case '/': out.push_back('/'); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    case 'u':
                        if (!unicode_escape(out)) return false;
                        break;
                    default: return stop("bad escape");
                }
                continue;
            }
            // Plain bytes up to the next quote, backslash or control byte, checked as UTF-8.
            const std::size_t length = text::utf8_length(
                reinterpret_cast<const unsigned char*>(text_.data()) + at_, text_.size() - at_);
            if (length == 0) return stop("invalid UTF-8");
            out.append(text_.substr(at_, length));
            at_ += length;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string_view error_;
};

}  // namespace

ScalarArray read_scalar_array(std::string_view text) { return Reader(text).read(); }

}  // namespace velq::json
