#include "platform/sql/postgresql/values.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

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

    bool literal(std::string_view s) {
        if (text_.substr(pos_, s.size()) != s) return false;
        pos_ += s.size();
        return true;
    }

    // min_digits..max_digits decimal digits.
    bool number(std::size_t min_digits, std::size_t max_digits, int& out) {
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
                if (digits < 9) {
                    nanos = nanos * 10 + (text_[pos_] - '0');
                    ++digits;
                }
                ++pos_;
            }
            if (pos_ == start) return false;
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
        t.offset_seconds = sign * (hours * 3600 + minutes * 60 + seconds);
        return true;
    }

    // Year 1 BC is year 0 of the proleptic calendar.
    void era(TimePoint& t) {
        if (literal(" BC")) t.year = 1 - t.year;
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    std::string_view text_;
    std::size_t pos_ = 0;
};

std::optional<Value> read_date(std::string_view text) {
    TimePoint t;
    Reader r(text);
    if (!r.date(t)) return std::nullopt;
    r.era(t);
    if (!r.at_end()) return std::nullopt;
    return Value{t};
}

std::optional<Value> read_timestamp(std::string_view text, bool with_zone) {
    TimePoint t;
    Reader r(text);
    if (!(r.date(t) && r.literal(' ') && r.clock(t) && t.hour < 24)) return std::nullopt;
    if (with_zone && !r.offset(t)) return std::nullopt;
    r.era(t);
    if (!r.at_end()) return std::nullopt;
    return Value{t};
}

std::optional<Value> read_time(std::string_view text, bool with_zone) {
    TimePoint t;
    t.year = 0;
    Reader r(text);
    if (!r.clock(t)) return std::nullopt;
    if (with_zone && !r.offset(t)) return std::nullopt;
    if (!r.at_end()) return std::nullopt;
    if (t.hour == 24) {  // the end of the day is the start of the next one
        t.hour = 0;
        t.day = 2;
    }
    return Value{t};
}

std::optional<Value> read_integer(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return Value{value};
}

// Also reads "NaN", "Infinity" and "-Infinity".
std::optional<Value> read_float(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return Value{value};
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// "\x48656c6c6f" (hex output) or the older escape output ("Hel\\lo\000").
std::optional<Value> read_bytea(std::string_view text) {
    std::string bytes;
    if (text.starts_with("\\x")) {
        text.remove_prefix(2);
        if (text.size() % 2 != 0) return std::nullopt;
        bytes.reserve(text.size() / 2);
        for (std::size_t i = 0; i < text.size(); i += 2) {
            int high = text::hex_value(text[i]);
            int low = text::hex_value(text[i + 1]);
            if (high < 0 || low < 0) return std::nullopt;
            bytes.push_back(static_cast<char>(high * 16 + low));
        }
        return Value{Bytes{std::move(bytes)}};
    }
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes.push_back('\\');
            ++i;
        } else if (i + 3 < text.size() && is_octal(text[i + 1]) && is_octal(text[i + 2]) &&
                   is_octal(text[i + 3])) {
            bytes.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                              (text[i + 3] - '0')));
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return Value{Bytes{std::move(bytes)}};
}

}  // namespace

std::optional<Value> decode_value(unsigned int type_oid, std::string_view text) {
    switch (type_oid) {
        case kBool:
            return Value{!text.empty() && text.front() == 't'};
        case kInt2:
        case kInt4:
        case kInt8:
            return read_integer(text);
        case kFloat4:
        case kFloat8:
            return read_float(text);
        case kDate:
        case kTimestamp:
        case kTimestamptz:
            // The infinities have no civil date; they stay the server's words.
            if (text == "infinity" || text == "-infinity") return Value{std::string(text)};
            if (type_oid == kDate) return read_date(text);
            return read_timestamp(text, type_oid == kTimestamptz);
        case kTime:
            return read_time(text, false);
        case kTimetz:
            return read_time(text, true);
        case kBytea:
            return read_bytea(text);
        default:
            return Value{std::string(text)};
    }
}

}  // namespace velq::sql::postgresql
