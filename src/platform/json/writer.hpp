#pragma once
// Compact JSON text of data maps: keys in byte order, HTML-sensitive characters
// escaped, every byte outside valid UTF-8 written as \ufffd. Appends to `out`.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/byte_writer.hpp"
#include "platform/json/value.hpp"

namespace velq::json {

void write_string(std::string& out, std::string_view text);
void write_string(ByteWriter& out, std::string_view text);
void write_integer(std::string& out, std::int64_t number);
void write(std::string& out, const Value& value);
std::string to_json(const Value& value);

// About how many bytes write() produces for the value: a close upper bound when no
// text needs escaping. Used to reserve the output once for large results.
std::size_t estimated_size(const Value& value);

}  // namespace velq::json
