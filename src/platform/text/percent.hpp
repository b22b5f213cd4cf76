#pragma once
// Percent-decoding: "%XX" stands for the byte with hex value XX. In a query string
// or URL-encoded body "+" also stands for a blank; in a path it is itself.

#include <optional>
#include <string>
#include <string_view>

namespace velq::text {

enum class Plus { itself, blank };

// Whether every "%" of the text is followed by two hex digits.
bool has_valid_escapes(std::string_view text);

// The decoded text; empty when a "%" is not followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view text, Plus plus);

// Whether a text with valid escapes decodes to exactly `plain`, without decoding
// it into a buffer.
bool percent_decodes_to(std::string_view escaped, std::string_view plain, Plus plus);

}  // namespace velq::text
