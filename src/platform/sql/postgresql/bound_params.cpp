#include "platform/sql/postgresql/bound_params.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/sql/postgresql/errors.hpp"

namespace velq::sql::postgresql {
namespace {

// Type OIDs of pg_type.
constexpr Oid kUnknown = 0;
constexpr Oid kBool = 16;
constexpr Oid kInt8 = 20;
constexpr Oid kInt4 = 23;
constexpr Oid kNumeric = 1700;

// Each value gets the type its inline literal has, so the server resolves
// operators, functions and column assignments as it does for the literal:
// true/false are boolean; an integer is int4 when it fits 32 bits, else int8
// (the server folds a minus sign into the literal: -2147483648 is int4); a
// number with fraction or exponent is numeric (its shortest text that reads
// back as the same double); a text and NULL are of unknown type like a quoted
// literal and NULL, so the context decides (a date, a json, ...).
// Sending numbers untyped instead would make `$1 + 1` fail for 1.5 and `SELECT $1`
// answer text where the literal answers a number.
struct Typed {
    std::string text;
    Oid type = kUnknown;
};

Typed typed(std::int64_t value) {
    const bool fits_int4 =
        value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
    return {std::to_string(value), fits_int4 ? kInt4 : kInt8};
}

Typed typed(double value) {
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return {std::string(buffer, written.ptr), kNumeric};
}

}  // namespace

Result<BoundParams> bind_params(const Params& params) {
    BoundParams out;
    out.texts.reserve(params.size());
    out.types.reserve(params.size());
    std::vector<bool> null(params.size(), false);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Param& param = params[i];
        Typed value;
        if (std::holds_alternative<Null>(param)) {
            null[i] = true;
        } else if (const auto* integer = std::get_if<std::int64_t>(&param)) {
            value = typed(*integer);
        } else if (const auto* real = std::get_if<double>(&param)) {
            value = typed(*real);
        } else if (const auto* flag = std::get_if<bool>(&param)) {
            value = {*flag ? "true" : "false", kBool};
        } else {
            value.text = std::get<std::string>(param);
            // Text parameters travel as C strings: a NUL would cut the value short.
            if (value.text.find('\0') != std::string::npos) {
                return Error{std::string(kErrorPrefix) + "parameter $" + std::to_string(i + 1) +
                             " contains a NUL byte"};
            }
        }
        out.texts.push_back(std::move(value.text));
        out.types.push_back(value.type);
    }
    // Pointers only once the texts have stopped moving.
    out.values.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) out.values.push_back(null[i] ? nullptr : out.texts[i].c_str());
    return out;
}

}  // namespace velq::sql::postgresql
