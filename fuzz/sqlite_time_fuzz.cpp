// Parsing SQLite date texts must never crash; whatever it accepts must print
// as well-formed time text and read back as the same point in time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/sql/convert/time_text.hpp"

namespace {

// False when the text is too short, so callers may ask about positions past its end.
bool digits(std::string_view text, std::size_t at, std::size_t count) {
    if (text.size() < at + count) return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// YYYY-MM-DDTHH:MM:SS[.f{1,9} without trailing zero](Z|±HH:MM)
bool well_formed(std::string_view t) {
    // The size test comes before the direct indexing: more than 19 characters makes t[4] to t[16]
    // valid, and t[19] below as well.
    if (!(digits(t, 0, 4) && t.size() > 19 && t[4] == '-' && digits(t, 5, 2) && t[7] == '-' && digits(t, 8, 2) &&
          t[10] == 'T' && digits(t, 11, 2) && t[13] == ':' && digits(t, 14, 2) && t[16] == ':' &&
          digits(t, 17, 2))) {
        return false;
    }
    std::size_t at = 19;
    if (t[at] == '.') {
        std::size_t count = 0;
        while (digits(t, at + 1 + count, 1)) ++count;
        // t[at + count] is the last digit of the fraction. For ".120Z" count is 3 and that digit
        // is '0', so it is refused; ".12Z" passes and moves at from 19 to 22, the Z.
        if (count == 0 || count > 9 || t[at + count] == '0') return false;
        at += 1 + count;
    }
    // at is at most the text's size here, so substr cannot throw; a missing zone comes out empty
    // and is refused below.
    const std::string_view zone = t.substr(at);
    if (zone == "Z") return true;
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) && zone[3] == ':' &&
           digits(zone, 4, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto parsed = velq::sql::convert::parse_sqlite_time(input);
    if (!parsed) return 0;
    const std::string text = velq::sql::convert::time_text(*parsed);
    if (!well_formed(text)) std::abort();
    const auto again = velq::sql::convert::parse_sqlite_time(text);
    // Compares the parsed values, not the texts, because an accepted input may be spelled
    // differently from the printed form.
    if (!again || !(*again == *parsed)) std::abort();
    return 0;
}
