// Reads any bytes as a JSON array of scalars. What reads must hold only
// well-formed UTF-8 strings and finite numbers, and writing it back as JSON and
// reading that again must give the same values; what is refused gives a reason.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json/scalar_array.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/utf8.hpp"

namespace {

using velq::json::Scalar;

[[noreturn]] void fail() { std::abort(); }

bool valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length =
            velq::text::utf8_length(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

void write(std::string& out, const Scalar& value) {
    char buffer[64];
    if (const auto* text = std::get_if<std::string>(&value)) {
        velq::json::write_string(out, *text);
    } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        out += std::to_string(*integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
        if (!std::isfinite(*real)) fail();
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, *real);
        std::string number(buffer, written.ptr);
        // A whole double must stay a double when read back.
        if (number.find_first_of(".eE") == std::string::npos) number += ".0";
        out += number;
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        out += *flag ? "true" : "false";
    } else {
        out += "null";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const velq::json::ScalarArray read = velq::json::read_scalar_array(text);
    if (!read.ok()) {
        if (!read.values.empty() || read.error_at > text.size()) fail();
        return 0;
    }
    if (read.values.size() > velq::json::max_scalar_array_size) fail();
    std::string again = "[";
    for (std::size_t i = 0; i < read.values.size(); ++i) {
        if (const auto* string = std::get_if<std::string>(&read.values[i]); string && !valid_utf8(*string)) fail();
        if (i != 0) again += ',';
        write(again, read.values[i]);
    }
    again += ']';
    const velq::json::ScalarArray reread = velq::json::read_scalar_array(again);
    if (!reread.ok() || reread.values != read.values) fail();
    return 0;
}
