/*
 * Supplies the rules by which the reply converters turn cells into integers and booleans, and runs
 * those same converters over one stored value. A rule that succeeds returns the converted value;
 * one that fails records its message in the caller's CellFailure and returns nothing, so the
 * converter writes nothing. scan() points a converter at a cell through CellCapture, sends the
 * value in, then reads the failure record to tell success from error.
 */
#include <cstdint>
#include <string>

#include "platform/sql/convert/holder_cells.hpp"
#include "platform/sql/convert/holders.hpp"
#include "platform/sql/convert/message_quote.hpp"
#include "platform/sql/convert/value_cells.hpp"
#include "platform/text/decimal.hpp"

namespace velq::sql::convert {
namespace {

// The conversion failures below reach clients in replies; their texts stay byte
// for byte as they have always been, kind names included.
constexpr std::string_view cannot_convert = "sql/driver: couldn't convert ";

using text::IntFailure;
using text::ParsedInt;
using text::parse_int64;

enum class BoolWord { yes, no, neither };

// The match is exact: "tRUE", " true" and the empty text are all neither.
BoolWord parse_bool(std::string_view text) {
    for (std::string_view word : {"1", "t", "T", "TRUE", "true", "True"}) {
        if (text == word) return BoolWord::yes;
    }
    for (std::string_view word : {"0", "f", "F", "FALSE", "false", "False"}) {
        if (text == word) return BoolWord::no;
    }
    return BoolWord::neither;
}

void unconvertible(CellFailure& failure, std::string cause) {
    failure.record(CellFailure::Kind::unconvertible, std::move(cause));
}

// One body for signed and unsigned input: a uint64 above the int64 range is compared and printed
// unsigned, never wrapped to a negative. 2 gives "sql/driver: couldn't convert 2 into type bool".
template <typename Integer>
std::optional<bool> bool_from_any_integer(Integer n, CellFailure& failure) {
    if (n == 0 || n == 1) return n == 1;
    std::string message(cannot_convert);
    message += detail::integer_chars(n).view();
    message += " into type bool";
    unconvertible(failure, std::move(message));
    return std::nullopt;
}

// The output of scan(): the cell as a variant.
class CellCapture {
public:
    // Converters take their output by value, so the reference is what carries a write back to the
    // caller's cell, which must outlive this object.
    explicit CellCapture(Cell& cell) : cell_(cell) {}
    void text(std::string_view value) { cell_ = std::string(value); }
    void plain_text(std::string_view value) { text(value); }
    template <class Make>
    void plain_text_in_place(std::size_t most, Make make) {
        // `make` writes without a bounds check, so the string starts at full size and is then cut
        // to the end that `make` returned.
        std::string made(most, '\0');
        made.resize(static_cast<std::size_t>(make(made.data()) - made.data()));
        cell_ = std::move(made);
    }
    void integer(std::int64_t value) { cell_ = value; }
    // The failure flag is not looked at, because the sink's contract promises digits as
    // std::to_chars writes them.
    void integer_text(std::string_view digits) { cell_ = text::parse_int64(digits).value; }
    void boolean(bool value) { cell_ = value; }

private:
    Cell& cell_;
};

Cell zero_of(Holder holder) {
    switch (holder) {
        case Holder::boolean: return false;
        case Holder::integer: return std::int64_t{0};
        case Holder::text: break;
    }
    return std::string{};
}

}  // namespace

namespace detail {

// "abc" with kind "string" gives: converting driver.Value type string ("abc") to a int64: invalid
// syntax.
std::optional<std::int64_t> integer_from_text(std::string_view text, std::string_view kind, CellFailure& failure) {
    const ParsedInt parsed = parse_int64(text);
    if (parsed.failure == IntFailure::none) return parsed.value;
    std::string message = "converting driver.Value type ";
    message += kind;
    message += " (";
    append_quoted(message, text);
    message += ") to a int64: ";
    message += parsed.failure == IntFailure::range ? "value out of range" : "invalid syntax";
    unconvertible(failure, std::move(message));
    return std::nullopt;
}

std::optional<bool> bool_from_integer(std::int64_t value, CellFailure& failure) {
    return bool_from_any_integer(value, failure);
}

std::optional<bool> bool_from_integer(std::uint64_t value, CellFailure& failure) {
    return bool_from_any_integer(value, failure);
}

std::optional<bool> bool_from_text(std::string_view text, CellFailure& failure) {
    switch (parse_bool(text)) {
        case BoolWord::yes: return true;
        case BoolWord::no: return false;
        case BoolWord::neither: break;
    }
    std::string message(cannot_convert);
    append_quoted(message, text);
    message += " into type bool";
    unconvertible(failure, std::move(message));
    return std::nullopt;
}

// Even a real of 1.0 fails here: its text is "1", so the message reads "couldn't convert 1
// (float64) into type bool" after the prefix.
void no_bool_from(std::string_view text, std::string_view kind, CellFailure& failure) {
    // Printed bare, with their kind.
    std::string message(cannot_convert);
    message += text;
    message += " (";
    message += kind;
    message += ") into type bool";
    unconvertible(failure, std::move(message));
}

}  // namespace detail

Holder holder_for(std::string_view type_name) {
    if (type_name == "BOOL") return Holder::boolean;
    if (type_name == "INT4") return Holder::integer;
    return Holder::text;
}

Scanned scan(Holder holder, const Value& value) {
    // The cell starts as the holder's zero. A failed conversion writes nothing, so the variant
    // still holds the alternative that belongs to the holder.
    Scanned scanned{true, zero_of(holder), {}};
    CellFailure failure;
    // The converter is a temporary that refers to both locals; it is gone after this statement,
    // with its result already in them.
    send(value, *make_converter(holder, CellCapture(scanned.cell), failure));
    if (failure) {
        scanned.ok = false;
        scanned.error = failure.message();
    }
    return scanned;
}

// The get cannot throw: the cell starts as a string, and TextConverter writes only strings.
std::string to_text(const Value& value) { return std::get<std::string>(scan(Holder::text, value).cell); }

}  // namespace velq::sql::convert
