/*
 * Renders a value by recursion: append_text_form() visits the stored kind, appends its text to one
 * shared string and calls itself for the elements of containers. Texts and keys go in without
 * quotes or escapes, so the result is for reading and can't be parsed back: a list holding "a b"
 * looks like one holding "a" and "b".
 */
#include "platform/json/text_form.hpp"

#include <charconv>
#include <cstdint>

namespace velq::json {
namespace {

// Merges several lambdas into one callable, so that std::visit picks the one for the stored kind;
// a kind without a matching lambda doesn't compile.
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

void append_text_form(std::string& out, const Value& value) {
    std::visit(Overloaded{
                   [&](const std::string& text) { out.append(text); },
                   [&](std::int64_t number) {
                       // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so
                       // to_chars can't run out of room.
                       char digits[24];
                       auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
                       out.append(digits, end);
                   },
                   [&](bool flag) { out.append(flag ? "true" : "false"); },
                   [&](const List& list) {
                       out.push_back('[');
                       // Empty before the first element only, so an empty list gives "[]" with no
                       // stray blank.
                       const char* separator = "";
                       for (const Value& element : list) {
                           out.append(separator);
                           separator = " ";
                           append_text_form(out, element);
                       }
                       out.push_back(']');
                   },
                   [&](const Map& map) {
                       out.append("map[");
                       const char* separator = "";
                       for (const auto& [key, element] : map) {  // the map keeps byte order
                           out.append(separator);
                           separator = " ";
                           out.append(key);
                           out.push_back(':');
                           append_text_form(out, element);
                       }
                       out.push_back(']');
                   },
                   [&](const Table& table) {
                       out.push_back('[');
                       // Cells lie row after row in one sequence: with two keys, row 1 starts at
                       // cell 2. The output looks like a list of maps, as in "[map[a:1 b:2]
                       // map[a:3 b:4]]", with the keys in the order the table holds them.
                       const std::size_t width = table.keys.size();
                       for (std::size_t row = 0; row < table.row_count(); ++row) {
                           out.append(row == 0 ? "map[" : " map[");
                           for (std::size_t k = 0; k < width; ++k) {
                               if (k != 0) out.push_back(' ');
                               out.append(table.keys[k]);
                               out.push_back(':');
                               append_text_form(out, table.cells[row * width + k]);
                           }
                           out.push_back(']');
                       }
                       out.push_back(']');
                   },
               },
               value.storage());
}

}  // namespace

std::string to_text_form(const Value& value) {
    std::string out;
    append_text_form(out, value);
    return out;
}

}  // namespace velq::json
