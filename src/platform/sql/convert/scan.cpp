#include <charconv>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "platform/sql/convert/message_quote.hpp"
#include "platform/sql/convert/holders.hpp"
#include "platform/sql/convert/text_form.hpp"

namespace velq::sql::convert {
namespace {

// The conversion failures below reach clients in replies; their texts stay byte
// for byte as they have always been, kind names (text_form.cpp) included.
constexpr std::string_view cannot_convert = "sql/driver: couldn't convert ";

enum class IntFailure { none, syntax, range };

struct ParsedInt {
    std::int64_t value = 0;
    IntFailure failure = IntFailure::none;
};

// Base 10 with an optional sign, no blanks. Overflow is reported as soon as
// the digits seen so far leave 64 unsigned bits, even if a bad byte follows.
ParsedInt parse_int64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return {0, IntFailure::syntax};
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t cutoff = std::numeric_limits<std::uint64_t>::max() / 10 + 1;
    for (char c : text) {
        if (c < '0' || c > '9') return {0, IntFailure::syntax};
        if (magnitude >= cutoff) return {0, IntFailure::range};
        const std::uint64_t next = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (next < magnitude * 10) return {0, IntFailure::range};
        magnitude = next;
    }
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    if (negative) {
        if (magnitude > limit) return {0, IntFailure::range};
        return {static_cast<std::int64_t>(0 - magnitude), IntFailure::none};
    }
    if (magnitude >= limit) return {0, IntFailure::range};
    return {static_cast<std::int64_t>(magnitude), IntFailure::none};
}

enum class BoolWord { yes, no, neither };

BoolWord parse_bool(std::string_view text) {
    for (std::string_view word : {"1", "t", "T", "TRUE", "true", "True"}) {
        if (text == word) return BoolWord::yes;
    }
    for (std::string_view word : {"0", "f", "F", "FALSE", "false", "False"}) {
        if (text == word) return BoolWord::no;
    }
    return BoolWord::neither;
}

Scanned failed(Cell zero, std::string message) {
    return Scanned{false, std::move(zero), std::move(message)};
}

Scanned scan_integer(const Value& value) {
    if (const auto* v = std::get_if<std::int64_t>(&value)) return Scanned{true, *v, {}};

    const detail::TextForm text(value);
    const ParsedInt parsed = parse_int64(text.view());
    if (parsed.failure == IntFailure::none) return Scanned{true, parsed.value, {}};

    std::string message = "converting driver.Value type ";
    message += detail::kind_name(value);
    message += " (";
    detail::append_quoted(message, text.view());
    message += ") to a int64: ";
    message += parsed.failure == IntFailure::range ? "value out of range" : "invalid syntax";
    return failed(std::int64_t{0}, std::move(message));
}

template <typename Integer>
Scanned bool_from_integer(Integer n) {
    if (n == 0 || n == 1) return Scanned{true, n == 1, {}};
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    std::string message(cannot_convert);
    message.append(digits, end);
    message += " into type bool";
    return failed(false, std::move(message));
}

Scanned bool_from_text(std::string_view text) {
    switch (parse_bool(text)) {
        case BoolWord::yes: return Scanned{true, true, {}};
        case BoolWord::no: return Scanned{true, false, {}};
        case BoolWord::neither: break;
    }
    std::string message(cannot_convert);
    detail::append_quoted(message, text);
    message += " into type bool";
    return failed(false, std::move(message));
}

Scanned scan_boolean(const Value& value) {
    return std::visit(
        [&value](const auto& v) -> Scanned {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return Scanned{true, v, {}};
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
                return bool_from_integer(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return bool_from_text(v);
            } else if constexpr (std::is_same_v<T, Bytes>) {
                return bool_from_text(v.data);
            } else {
                // Double and point in time: printed bare, with their kind.
                const detail::TextForm text(value);
                std::string message(cannot_convert);
                message += text.view();
                message += " (";
                message += detail::kind_name(value);
                message += ") into type bool";
                return failed(false, std::move(message));
            }
        },
        value);
}

Cell zero_of(Holder holder) {
    switch (holder) {
        case Holder::boolean: return false;
        case Holder::integer: return std::int64_t{0};
        case Holder::text: break;
    }
    return std::string{};
}

}  // namespace

Holder holder_for(std::string_view type_name) {
    if (type_name == "BOOL") return Holder::boolean;
    if (type_name == "INT4") return Holder::integer;
    return Holder::text;
}

Scanned scan(Holder holder, const Value& value) {
    if (std::holds_alternative<Null>(value)) return Scanned{true, zero_of(holder), {}};
    switch (holder) {
        case Holder::integer: return scan_integer(value);
        case Holder::boolean: return scan_boolean(value);
        case Holder::text: break;
    }
    return Scanned{true, to_text(value), {}};
}

Scanned scan(Holder holder, Value&& value) {
    if (holder == Holder::text) {
        if (auto* text = std::get_if<std::string>(&value)) return Scanned{true, std::move(*text), {}};
        if (auto* bytes = std::get_if<Bytes>(&value)) return Scanned{true, std::move(bytes->data), {}};
    }
    return scan(holder, std::as_const(value));
}

}  // namespace velq::sql::convert
