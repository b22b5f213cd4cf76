// The date forms that SQLite columns declared DATE, DATETIME or TIMESTAMP may hold.

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/sql/convert/time_text.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/calendar.hpp"
#include "platform/text/trim.hpp"

namespace velq::sql::convert {
namespace {

// Reads forward through borrowed text. A failed take() or number() leaves the position alone, so
// an alternative can be tried from the same place. A failed fraction() may have passed the point,
// so its callers give up the whole form.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }
    bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

    bool take(char c) {
        if (!peek(c)) return false;
        ++pos_;
        return true;
    }

    // Exactly `count` digits.
    bool number(std::size_t count, int& out) {
        if (!text::read_digits(text_, pos_, count, out)) return false;
        pos_ += count;
        return true;
    }

    // "." and 1 to 9 digits, when present; absent leaves `nanosecond` alone.
    bool fraction(int& nanosecond) {
        if (!take('.')) return true;
        int value = 0;
        int count = 0;
        // Nine digits keep the value below a billion, which fits an int. A tenth digit stays
        // unread, and the end check then refuses the text.
        while (count < 9 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_++] - '0');
            ++count;
        }
        if (count == 0) return false;
        // Scales to nanoseconds: ".25" reads as 25 with count 2, and seven multiplications by ten
        // make 250000000.
        for (int i = count; i < 9; ++i) value *= 10;
        nanosecond = value;
        return true;
    }

    // 1 to `most` letters A-Z.
    std::size_t upper_letters(std::size_t most) {
        std::size_t count = 0;
        while (count < most && pos_ < text_.size() && text_[pos_] >= 'A' && text_[pos_] <= 'Z') {
            ++pos_;
            ++count;
        }
        return count;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Only upper limits are checked for the clock, since fields read from digits are not negative.
// Hour 24 and second 60 are refused.
bool valid(const TimePoint& t) {
    return text::is_valid_date(t.year, t.month, t.day) && t.hour < 24 && t.minute < 60 && t.second < 60;
}

bool date(Cursor& in, TimePoint& t) {
    return in.number(4, t.year) && in.take('-') && in.number(2, t.month) && in.take('-') && in.number(2, t.day);
}

bool date_time_separator(Cursor& in) { return in.take(' ') || in.take('T'); }

bool clock_with_seconds(Cursor& in, TimePoint& t) {
    return in.number(2, t.hour) && in.take(':') && in.number(2, t.minute) && in.take(':') &&
           in.number(2, t.second) && in.fraction(t.nanosecond);
}

// The sign covers hours and minutes alike: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800. `t` is
// left untouched when a part is out of range.
bool offset_hours_minutes(int hours, int minutes, int sign, TimePoint& t) {
    if (hours >= 24 || minutes >= 60) return false;
    t.offset_seconds = sign * (hours * 3600 + minutes * 60);
    return true;
}

// 0 means that neither sign was there and nothing was consumed.
int sign_of(Cursor& in) {
    if (in.take('+')) return 1;
    if (in.take('-')) return -1;
    return 0;
}

// Each form built on the cursor ends here, so trailing text or an impossible date makes the form
// fail instead of giving a partial result.
std::optional<TimePoint> finish(Cursor& in, const TimePoint& t) {
    if (!in.at_end() || !valid(t)) return std::nullopt;
    return t;
}

// Zone abbreviation: 3-5 capitals ("MST", "CEST"), or a sign with 2 or 4
// digits for zones without a name ("-07", "+0530").
bool zone_abbreviation(Cursor& in) {
    if (sign_of(in) != 0) {
        int ignored = 0;
        // Four digits must be tried first: reading two of "+0530" would leave "30" and fail the
        // end check. With "-07" the first try fails without moving, and the second reads both
        // digits. The number is dropped because the offset was already read from the field before
        // it.
        return (in.number(4, ignored) || in.number(2, ignored)) && in.at_end();
    }
    // A sixth capital stays unread and fails the end check.
    const std::size_t letters = in.upper_letters(5);
    return letters >= 3 && in.at_end();
}

// How the access layer itself writes a point in time:
// "2006-01-02 15:04:05.999999999 -0700 MST", possibly with a monotonic "m=±..." tail.
std::optional<TimePoint> own_form(std::string_view text) {
    // The shortest such text is "2006-01-02 15:04:05 -0700 MST"; most texts are shorter.
    if (text.size() < 29) return std::nullopt;
    // The cut comes before the trim, as it leaves the space that stood before "m=", which would
    // otherwise fail the end check. Zone names are capitals only, so the marker cannot fall inside
    // one.
    if (const auto marker = text.find("m="); marker != std::string_view::npos) text = text.substr(0, marker);
    Cursor in(text::trim(text, " \t\n\r\v\f"));
    TimePoint t;
    int hours = 0;
    int minutes = 0;
    // Only a space may separate date and clock here; "T" belongs to the other forms.
    if (!(date(in, t) && in.take(' ') && clock_with_seconds(in, t) && in.take(' '))) return std::nullopt;
    const int sign = sign_of(in);
    if (sign == 0 || !in.number(2, hours) || !in.number(2, minutes)) return std::nullopt;
    if (!offset_hours_minutes(hours, minutes, sign, t)) return std::nullopt;
    if (!in.take(' ') || !zone_abbreviation(in)) return std::nullopt;
    return finish(in, t);
}

std::optional<TimePoint> with_offset(std::string_view text) {
    // A fraction only makes the text longer, so no text this form could read is dropped.
    if (text.size() < 25) return std::nullopt;  // "2006-01-02 15:04:05+07:00"
    Cursor in(text);
    TimePoint t;
    int hours = 0;
    int minutes = 0;
    if (!(date(in, t) && date_time_separator(in) && clock_with_seconds(in, t))) return std::nullopt;
    const int sign = sign_of(in);
    if (sign == 0 || !in.number(2, hours) || !in.take(':') || !in.number(2, minutes)) return std::nullopt;
    if (!offset_hours_minutes(hours, minutes, sign, t)) return std::nullopt;
    return finish(in, t);
}

// With no offset in the text, offset_seconds keeps the value a new TimePoint has. Texts with a
// fraction, such as "2024-05-01 10:20:30.5", are read here.
std::optional<TimePoint> with_seconds(std::string_view text) {
    Cursor in(text);
    TimePoint t;
    if (!(date(in, t) && date_time_separator(in) && clock_with_seconds(in, t))) return std::nullopt;
    return finish(in, t);
}

std::optional<TimePoint> with_minutes(std::string_view text) {
    Cursor in(text);
    TimePoint t;
    if (!(date(in, t) && date_time_separator(in) && in.number(2, t.hour) && in.take(':') &&
          in.number(2, t.minute))) {
        return std::nullopt;
    }
    return finish(in, t);
}

std::optional<TimePoint> date_only(std::string_view text) {
    Cursor in(text);
    TimePoint t;
    if (!date(in, t)) return std::nullopt;
    return finish(in, t);
}

// "2006-01-02 15:04:05" (or with "T"), how SQLite's own date functions write a
// point in time: fields at fixed places, so read without trying the longer forms.
std::optional<TimePoint> plain_seconds(std::string_view text) {
    TimePoint t;
    // The length is tested first, which keeps the fixed indexes after it within the text.
    const bool laid_out = text.size() == 19 && text[4] == '-' && text[7] == '-' && (text[10] == ' ' || text[10] == 'T') &&
                          text[13] == ':' && text[16] == ':';
    // valid() must come last, once all six fields have been filled.
    if (!laid_out || !text::read_digits(text, 0, 4, t.year) || !text::read_digits(text, 5, 2, t.month) ||
        !text::read_digits(text, 8, 2, t.day) || !text::read_digits(text, 11, 2, t.hour) ||
        !text::read_digits(text, 14, 2, t.minute) || !text::read_digits(text, 17, 2, t.second) || !valid(t)) {
        return std::nullopt;
    }
    return t;
}

}  // namespace

// Nothing is returned when no form fits. A short text that fails the quick read, such as
// "2024-05-01", goes on to the general forms.
std::optional<TimePoint> parse_sqlite_time(std::string_view text) {
    // The longer forms need more than 20 bytes, so none of them could read it instead.
    if (text.size() <= 20) {
        // A closing "Z" is dropped for this try only: "2024-05-01T10:20:30Z" has 20 bytes and
        // becomes the 19 that plain_seconds needs. `text` itself stays whole for own_form.
        if (auto t = plain_seconds(text.ends_with('Z') ? text.substr(0, text.size() - 1) : text)) return t;
    }
    // Comes before the "Z" is removed, because a zone name may end in one: "MEZ" would shrink to
    // "ME", too short for an abbreviation.
    if (auto t = own_form(text)) return t;
    if (text.ends_with('Z')) text.remove_suffix(1);
    // Each form must use up the whole text, so no two of them read the same one, and their order
    // does not change the result.
    for (auto form : {with_offset, with_seconds, with_minutes, date_only}) {
        if (auto t = form(text)) return t;
    }
    return std::nullopt;
}

}  // namespace velq::sql::convert
