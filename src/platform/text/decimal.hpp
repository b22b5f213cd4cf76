#pragma once
// Whole numbers written in base 10.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/text/ascii.hpp"

namespace velq::text {

enum class IntFailure { none, syntax, range };

struct ParsedInt {
    std::int64_t value = 0;
    IntFailure failure = IntFailure::none;
};

// Base 10 with an optional sign, no blanks. Overflow is reported as soon as
// the digits seen so far leave 64 unsigned bits, even if a bad byte follows.
constexpr ParsedInt parse_int64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return {0, IntFailure::syntax};
    std::uint64_t magnitude = 0;
    if (text.size() <= 19) {
        // Nineteen digits cannot leave 64 bits: only longer texts need the checks.
        for (char c : text) {
            if (c < '0' || c > '9') return {0, IntFailure::syntax};
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        }
    } else {
        constexpr std::uint64_t cutoff = std::numeric_limits<std::uint64_t>::max() / 10 + 1;
        for (char c : text) {
            if (c < '0' || c > '9') return {0, IntFailure::syntax};
            if (magnitude >= cutoff) return {0, IntFailure::range};
            const std::uint64_t next = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
            if (next < magnitude * 10) return {0, IntFailure::range};
            magnitude = next;
        }
    }
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    if (negative) {
        if (magnitude > limit) return {0, IntFailure::range};
        return {static_cast<std::int64_t>(0 - magnitude), IntFailure::none};
    }
    if (magnitude >= limit) return {0, IntFailure::range};
    return {static_cast<std::int64_t>(magnitude), IntFailure::none};
}

// Whether `text` is what std::to_chars writes for its value: an optional minus,
// then digits without a leading zero ("0" alone), never "-0"; at most 18 digits,
// so that every such text fits 64 bits.
constexpr bool is_plain_integer(std::string_view text) {
    if (!text.empty() && text[0] == '-') {
        text.remove_prefix(1);
        if (text == "0") return false;
    }
    if (text.empty() || text.size() > 18 || (text[0] == '0' && text.size() > 1)) return false;
    return std::all_of(text.begin(), text.end(), is_digit);
}

}  // namespace velq::text
