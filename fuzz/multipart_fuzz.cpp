// Parses arbitrary multipart bodies. The first line may be a Content-Type header
// that names the boundary; otherwise the boundary is "XyZ" and all input is body.
// Checks the value limit and that writing the values out again parses back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/form/media_type.hpp"
#include "platform/form/multipart.hpp"
#include "platform/form/request_form.hpp"
#include "support/form_values.hpp"

namespace {

[[noreturn]] void fail() { std::abort(); }

constexpr std::size_t small_limit = 64;

// Wraps a part name in double quotes, escaping a quote, a backslash or a CR so that it can neither
// end the quoted string early nor be lost: a"b becomes "a\"b". Every other byte goes in as it is.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '\r') out.push_back('\\');  // quoted-pairs
        out.push_back(c);
    }
    return out + "\"";
}

// The values as a well-formed body, or nothing when the boundary occurs in them.
std::optional<std::string> written(const velq::test::Values& values, std::string_view boundary) {
    // The preamble ends in CRLF, so the first delimiter starts a line of its own; text before it
    // belongs to no part.
    std::string body = "preamble\r\n";
    for (const auto& [name, value] : values.entries()) {
        // A name or value that holds the boundary could be taken for a delimiter on the second
        // parse, so such input skips the round trip instead of failing it.
        if (name.find(boundary) != std::string::npos || value.find(boundary) != std::string::npos) return std::nullopt;
        body += "--" + std::string(boundary) + "\r\nContent-Disposition: form-data; name=" + quoted(name) +
                "\r\n\r\n" + value + "\r\n";
    }
    return body + "--" + std::string(boundary) + "--\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string boundary = "XyZ";
    std::string_view body = input;
    std::string_view content_type;
    bool boundary_from_header = false;

    std::size_t newline = input.find('\n');
    if (newline != std::string_view::npos) {
        content_type = input.substr(0, newline);
        // The first line is cut off the body only when it parses as multipart/form-data with a
        // non-empty boundary. In all other cases it stays in the body and "XyZ" remains the
        // boundary.
        if (auto media = velq::form::parse_media_type(content_type)) {
            const std::string* named = media->parameter("boundary");
            if (media->type == "multipart/form-data" && named && !named->empty()) {
                boundary = *named;
                body = input.substr(newline + 1);
                boundary_from_header = true;
            }
        }
    }

    auto values = velq::test::parse_multipart(body, boundary);
    auto limited = velq::test::parse_multipart(body, boundary, small_limit);
    if (values) {
        std::size_t total = 0;
        for (const auto& [name, value] : values->entries()) {
            // Values are expected to appear unchanged in the body as one run of bytes, so a plain
            // search must find each; an empty value is always found.
            if (name.empty() || body.find(value) == std::string_view::npos) fail();
            total += value.size();
        }
        // The limit counts the bytes of all values together, not the names: a total of 64 must be
        // accepted and 65 refused.
        if ((total <= small_limit) != limited.has_value()) fail();
        if (limited && limited->entries() != values->entries()) fail();

        if (auto again = written(*values, "=_fuzz_boundary_=")) {
            auto reparsed = velq::test::parse_multipart(*again, "=_fuzz_boundary_=");
            if (!reparsed || reparsed->entries() != values->entries()) fail();
        }
    } else if (limited) {
        // A body that is refused without a limit must not be accepted with one.
        fail();
    }

    if (boundary_from_header) {  // query values first, then the parts
        velq::test::Values expected;
        expected.add("q", "1");
        // When the body did not parse, the form must still give the query's q=1, and nothing from
        // the parts.
        if (values) expected.append(*values);
        velq::form::FormSource source{"POST", content_type, "q=1", body, true};
        if (velq::test::collect_form(source).entries() != expected.entries()) fail();
    }
    return 0;
}
