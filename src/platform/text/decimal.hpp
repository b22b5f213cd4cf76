#pragma once
// Whole numbers written in base 10.

#include <cstdint>
#include <limits>
#include <string_view>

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

}  // namespace velq::text
