// Finding a text's shared shape must never crash; a shape found must be the text
// with each value taken out (a whole number or a quoted string) replaced by `?`,
// and nothing else changed. Telling whether a text is one change of rows must
// never crash either, and every text with an INSERT shape is one.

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

// Whether the text's first word, after blanks and comments, is INSERT in any case.
bool starts_with_insert(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && blank(text[at])) ++at;
        if (text.substr(at, 2) == "--") {
            at = text.find('\n', at);
            if (at == std::string_view::npos) return false;
        } else if (text.substr(at, 2) == "/*") {
            at = text.find("*/", at + 2);
            if (at == std::string_view::npos) return false;
            at += 2;
        } else {
            break;
        }
    }
    const std::string_view word = text.substr(at, 6);
    if (word.size() < 6) return false;
    for (std::size_t i = 0; i < 6; ++i)
        if ((word[i] & ~0x20) != "INSERT"[i]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool single_change = velq::sql::sqlite::is_single_change(input);
    const auto shape = velq::sql::sqlite::shared_shape(input);
    if (!shape) return 0;
    if (!single_change && starts_with_insert(shape->text)) std::abort();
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
