#pragma once
// The framing of a chunked body: each chunk is its size in hex, CRLF, the bytes,
// CRLF; an empty chunk ends the body.

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace velq::http {

constexpr std::string_view chunk_end = "\r\n";
constexpr std::string_view last_chunk = "0\r\n\r\n";
constexpr std::string_view chunk_end_and_last_chunk = "\r\n0\r\n\r\n";

// Replaces `out` with the size line of a chunk of `size` bytes.
inline void format_chunk_size(std::string& out, std::size_t size) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, size, 16).ptr;
    out.assign(digits, end);
    out.append(chunk_end);
}

}  // namespace velq::http
