// Finding a text's shared shape must never crash; a shape found must be the text
// with each value taken out (a whole number or a quoted string) replaced by `?`,
// and nothing else changed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "platform/sql/sqlite/shared_shape.hpp"

namespace {

// How a value taken out was written in the text.
std::string written(const velq::sql::Param& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) std::abort();
    std::string quoted = "'";
    for (char c : *text) {
        quoted.push_back(c);
        if (c == '\'') quoted.push_back('\'');
    }
    return quoted + "'";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto shape = velq::sql::sqlite::shared_shape(input);
    if (!shape) return 0;
    if (shape->values.empty()) std::abort();
    // Walk both texts: they differ only where a number became a placeholder.
    std::size_t in = 0, out = 0, taken = 0;
    const std::string_view text = shape->text;
    while (in < input.size() || out < text.size()) {
        if (in < input.size() && out < text.size() && input[in] == text[out]) {
            ++in;
            ++out;
            continue;
        }
        if (out >= text.size() || text[out] != '?' || taken >= shape->values.size()) std::abort();
        const std::string value = written(shape->values[taken++]);
        if (input.substr(in, value.size()) != value) std::abort();
        in += value.size();
        ++out;
    }
    if (taken != shape->values.size()) std::abort();
    // The shape has placeholders of its own now, so it has no shape.
    if (velq::sql::sqlite::shared_shape(text)) std::abort();
    return 0;
}
