// Decodes arbitrary query strings and checks that percent-encoding the decoded
// pieces again gives the same values; also runs the whole form collection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/form/query_string.hpp"
#include "platform/form/request_form.hpp"
#include "support/form_values.hpp"

namespace {

[[noreturn]] void fail() { std::abort(); }

// Encodes every byte except a few safe ones; blanks become "+".
std::string encoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    velq::test::Values decoded = velq::test::decode_query(input);
    const velq::form::QueryPieces pieces(input);

    if (pieces.had_semicolon() != (input.find(';') != std::string_view::npos)) fail();
    if (pieces.size() != decoded.size()) fail();
    std::size_t decoded_bytes = 0;
    for (const auto& [name, value] : decoded.entries()) decoded_bytes += name.size() + value.size();
    if (decoded_bytes > input.size()) fail();

    std::string again;
    for (const auto& [name, value] : decoded.entries()) {
        if (!again.empty()) again.push_back('&');
        again += encoded(name) + "=" + encoded(value);
    }
    velq::test::Values redecoded = velq::test::decode_query(again);
    if (redecoded.entries() != decoded.entries() || velq::form::QueryPieces(again).had_semicolon()) fail();

    // The same bytes as a form body and as a query string.
    velq::form::FormSource source{"POST", "application/x-www-form-urlencoded", input, input, true};
    velq::test::Values form = velq::test::collect_form(source);
    if (form.size() != 2 * decoded.size()) fail();
    return 0;
}
