#pragma once
// The three forms of a reply cell (text, integer, boolean) written as they are
// needed: JSON for the reply, through a writer, and the plain text form for debug
// lines, to a string. Both append to a buffer that outlives them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/byte_writer.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/digits.hpp"

namespace velq::json {

// Texts escaped in double quotes; integers and booleans bare. A plain text is
// one of the texts made here of numbers, times and words, which holds nothing
// JSON escapes, so it is only quoted.
class JsonCells {
public:
    explicit JsonCells(ByteWriter& out) : out_(&out) {}
    void text(std::string_view value) { write_string(*out_, value); }
    void plain_text(std::string_view value) { out_->append_quoted(value); }
    void integer(std::int64_t value) {
        char* at = out_->room(max_integer_size);
        out_->advance(static_cast<std::size_t>(text::write_decimal(at, value) - at));
    }
    void integer_text(std::string_view digits) { out_->append(digits); }
    // A plain text of at most `most` characters that `make(char* at)` writes at
    // `at`, returning its end: made in place.
    template <class Make>
    void plain_text_in_place(std::size_t most, Make make) {
        char* at = out_->room(most + 2);
        at[0] = '"';
        char* end = make(at + 1);
        *end = '"';
        out_->advance(static_cast<std::size_t>(end + 1 - at));
    }
    void boolean(bool value) { value ? out_->append("true", 4) : out_->append("false", 5); }

private:
    static constexpr std::size_t max_integer_size = 20;  // "-9223372036854775808"
    ByteWriter* out_;
};

// The debug log's form: texts bare.
class PlainCells {
public:
    explicit PlainCells(std::string& out) : out_(&out) {}
    void text(std::string_view value) { out_->append(value); }
    void plain_text(std::string_view value) { out_->append(value); }
    void integer(std::int64_t value) { write_integer(*out_, value); }
    void integer_text(std::string_view digits) { out_->append(digits); }
    template <class Make>
    void plain_text_in_place(std::size_t most, Make make) {
        const std::size_t at = out_->size();
        out_->resize(at + most);
        out_->resize(static_cast<std::size_t>(make(out_->data() + at) - out_->data()));
    }
    void boolean(bool value) { out_->append(value ? "true" : "false"); }

private:
    std::string* out_;
};

}  // namespace velq::json
