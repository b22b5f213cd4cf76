/*
 * Turns the text PostgreSQL sends for a column into one typed call on a cell sink. The reader is
 * picked from the type's OID by reader_for, and read_text then sends each cell to the function for
 * that reader. Dates and times are matched by a small cursor that moves forward over the text and
 * fills a TimePoint piece by piece. The sink is called only after the whole text has been
 * accepted, so a false return leaves it untouched. Nothing is kept between cells except the
 * caller's scratch string, which is cleared before each bytea.
 */
#include "platform/sql/postgresql/values.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/sql/convert/float_text.hpp"
#include "platform/text/decimal.hpp"
#include "platform/text/hex.hpp"

namespace velq::sql::postgresql {
namespace {

// OIDs of the types read into something other than text.
enum Oid : unsigned int {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestamptz = 1184,
    kTimetz = 1266,
};

// Reads the ISO forms the connection asks for with DateStyle=ISO:
//   date       1999-01-08, 0044-03-15 BC, 10000-01-01
//   timestamp  1999-01-08 04:05:06.789[+02[:30[:15]]][ BC]
//   time       04:05:06.789[-03:30]
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }

    bool literal(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // pos_ never passes the end of the text, so substr cannot throw; at the end it gives an empty
    // view, which simply does not match.
    bool literal(std::string_view s) {
        if (text_.substr(pos_, s.size()) != s) return false;
        pos_ += s.size();
        return true;
    }

    // min_digits..max_digits decimal digits.
    bool number(std::size_t min_digits, std::size_t max_digits, int& out) {
        // Digits beyond max_digits are left for the next step to trip over: in "1999-011-08" the
        // month takes "01" and the literal '-' then meets a '1'. No caller asks for more than 9
        // digits, which keeps the value within an int. A failed read may already have moved pos_,
        // so callers give up rather than try another form.
        std::size_t start = pos_;
        int value = 0;
        while (pos_ < text_.size() && pos_ - start < max_digits && is_digit(text_[pos_])) {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
        }
        if (pos_ - start < min_digits) return false;
        out = value;
        return true;
    }

    bool date(TimePoint& t) {
        return number(4, 9, t.year) && literal('-') && number(2, 2, t.month) && literal('-') &&
               number(2, 2, t.day) && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31;
    }

    // Lets hour 24 through because a time of day may be "24:00:00"; read_timestamp refuses it and
    // read_time converts it. Second 60 is accepted too.
    bool clock(TimePoint& t) {
        if (!(number(2, 2, t.hour) && literal(':') && number(2, 2, t.minute) && literal(':') &&
              number(2, 2, t.second))) {
            return false;
        }
        if (literal('.')) {
            std::size_t start = pos_;
            int digits = 0;
            int nanos = 0;
            while (pos_ < text_.size() && is_digit(text_[pos_])) {
                // Digits after the ninth are consumed but dropped, so a longer fraction is
                // truncated rather than refused, and nanos stays below 1,000,000,000.
                if (digits < 9) {
                    nanos = nanos * 10 + (text_[pos_] - '0');
                    ++digits;
                }
                ++pos_;
            }
            if (pos_ == start) return false;
            // Scales a short fraction up to nanoseconds: ".789" gives 789 after 3 digits, and six
            // more multiplications make 789000000.
            for (; digits < 9; ++digits) nanos *= 10;
            t.nanosecond = nanos;
        }
        return t.hour <= 24 && t.minute <= 59 && t.second <= 60;
    }

    // +HH, +HH:MM or +HH:MM:SS, east of UTC positive.
    bool offset(TimePoint& t) {
        int sign = 0;
        if (literal('+')) {
            sign = 1;
        } else if (literal('-')) {
            sign = -1;
        } else {
            return false;
        }
        int hours = 0, minutes = 0, seconds = 0;
        if (!number(2, 2, hours)) return false;
        if (literal(':')) {
            if (!number(2, 2, minutes)) return false;
            if (literal(':') && !number(2, 2, seconds)) return false;
        }
        // The sign covers the whole sum, since minutes and seconds count in the same direction as
        // the hours: "-03:30" is -(10800 + 1800) = -12600.
        t.offset_seconds = sign * (hours * 3600 + minutes * 60 + seconds);
        return true;
    }

    // Year 1 BC is year 0 of the proleptic calendar.
    void era(TimePoint& t) {
        // "0044-03-15 BC" becomes year -43. The suffix comes last in the text, so this runs after
        // the offset has been read; without it the year stays as it is.
        if (literal(" BC")) t.year = 1 - t.year;
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    std::string_view text_;
    std::size_t pos_ = 0;
};

bool read_date(std::string_view text, CellSink& out) {
    TimePoint t;
    Reader r(text);
    if (!r.date(t)) return false;
    r.era(t);
    if (!r.at_end()) return false;
    out.time(t);
    return true;
}

bool read_timestamp(std::string_view text, bool with_zone, CellSink& out) {
    TimePoint t;
    Reader r(text);
    if (!(r.date(t) && r.literal(' ') && r.clock(t) && t.hour < 24)) return false;
    // When no zone is expected, an offset in the text stays unread and at_end() refuses the value.
    if (with_zone && !r.offset(t)) return false;
    r.era(t);
    if (!r.at_end()) return false;
    out.time(t);
    return true;
}

bool read_time(std::string_view text, bool with_zone, CellSink& out) {
    TimePoint t;
    // A time has no date of its own, so year 0 takes its place; the day is set only for hour 24.
    t.year = 0;
    Reader r(text);
    if (!r.clock(t)) return false;
    if (with_zone && !r.offset(t)) return false;
    if (!r.at_end()) return false;
    if (t.hour == 24) {  // the end of the day is the start of the next one
        t.hour = 0;
        t.day = 2;
    }
    out.time(t);
    return true;
}

bool read_integer(std::string_view text, CellSink& out) {
    if (text::is_plain_integer(text)) {
        out.integer_text(text);
        return true;
    }
    // The server writes a minus at most, never a plus.
    if (text.starts_with('+')) return false;
    const text::ParsedInt parsed = text::parse_int64(text);
    if (parsed.failure != text::IntFailure::none) return false;
    out.integer(parsed.value);
    return true;
}

// Whether a number's text that does not fit a double is too large rather than
// too small: its power of ten is positive ("1.8e+308", never "1e-400").
bool is_finite_overflow(std::string_view text) {
    const std::size_t e = text.find_first_of("eE");
    return e != std::string_view::npos && e + 1 < text.size() && text[e + 1] != '-';
}

// Also reads "NaN", "Infinity" and "-Infinity".
bool read_float(std::string_view text, CellSink& out) {
    double value = 0;
    // A number out of range is still consumed to its end, so trailing characters can be ruled out
    // before looking at ec. In that case from_chars leaves value unchanged, which is why the
    // branch below has to set it.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return false;
    if (ec == std::errc::result_out_of_range && is_finite_overflow(text)) {
        // Written with fewer digits (extra_float_digits below 1), the largest
        // doubles round up past the largest one; the server had that one.
        value = text.front() == '-' ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    } else if (ec != std::errc{}) {
        // Reached by numbers too small for a double, and by an empty text, which passes the end
        // check above but has no number in it.
        return false;
    }
    out.real(value);
    return true;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// "\x48656c6c6f" (hex output) or the older escape output ("Hel\\lo\000").
bool read_bytea(std::string_view text, std::string& bytes, CellSink& out) {
    bytes.clear();
    // Escape output follows a backslash only with another backslash or three octal digits, so a
    // leading \x can only mean hex.
    if (text.starts_with("\\x")) {
        text.remove_prefix(2);
        if (text.size() % 2 != 0) return false;
        bytes.reserve(text.size() / 2);
        for (std::size_t i = 0; i < text.size(); i += 2) {
            int high = text::hex_value(text[i]);
            int low = text::hex_value(text[i + 1]);
            if (high < 0 || low < 0) return false;
            // "48" gives 4 * 16 + 8 = 72, the letter H.
            bytes.push_back(static_cast<char>(high * 16 + low));
        }
        out.bytes(bytes);
        return true;
    }
    // Each escape shrinks to one byte, so the decoded value is never longer than the text.
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes.push_back('\\');
            ++i;
        } else if (i + 3 < text.size() && is_octal(text[i + 1]) && is_octal(text[i + 2]) &&
                   is_octal(text[i + 3])) {
            // The three digits are one byte in octal: "\101" gives 1 * 64 + 0 * 8 + 1 = 65, the
            // letter A.
            bytes.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                              (text[i + 3] - '0')));
            // Together with the loop's own step this passes all four characters of the escape.
            i += 3;
        } else {
            return false;
        }
    }
    out.bytes(bytes);
    return true;
}

}  // namespace

TextReader reader_for(unsigned int type_oid, bool shortest_floats) {
    switch (type_oid) {
        case kBool: return TextReader::boolean;
        case kInt2:
        case kInt4:
        case kInt8: return TextReader::integer;
        case kFloat4:
        case kFloat8: return shortest_floats ? TextReader::shortest_real : TextReader::real;
        case kDate: return TextReader::date;
        case kTimestamp: return TextReader::timestamp;
        case kTimestamptz: return TextReader::timestamptz;
        case kTime: return TextReader::time;
        case kTimetz: return TextReader::timetz;
        case kBytea: return TextReader::bytea;
        // Types not listed keep the server's text, so a new type works without a change here.
        default: return TextReader::text;
    }
}

bool read_text(TextReader reader, std::string_view text, std::string& scratch, CellSink& out) {
    switch (reader) {
        case TextReader::boolean:
            // Does not refuse anything: a text that does not begin with 't' is false, and the
            // empty check keeps front() from being called on nothing.
            out.boolean(!text.empty() && text.front() == 't');
            return true;
        case TextReader::integer: return read_integer(text, out);
        case TextReader::real:
        case TextReader::shortest_real:
            // Text already in the wanted form is passed on without a round trip through a double;
            // the rest is parsed by read_float.
            if (convert::is_float_text(text, reader == TextReader::shortest_real)) {
                out.real_text(text);
                return true;
            }
            return read_float(text, out);
        case TextReader::date:
        case TextReader::timestamp:
        case TextReader::timestamptz:
            // The infinities have no civil date; they stay the server's words.
            if (text == "infinity" || text == "-infinity") break;
            if (reader == TextReader::date) return read_date(text, out);
            return read_timestamp(text, reader == TextReader::timestamptz, out);
        case TextReader::time: return read_time(text, false, out);
        case TextReader::timetz: return read_time(text, true, out);
        case TextReader::bytea: return read_bytea(text, scratch, out);
        case TextReader::text: break;
    }
    // Reached by the text reader and by the infinite dates and timestamps that break out of the
    // switch.
    out.text(text);
    return true;
}

}  // namespace velq::sql::postgresql
