#pragma once
// The three forms of a reply cell (text, integer, boolean) written as they are
// needed: JSON for the reply, the plain text form for debug lines. Both append
// to a buffer that outlives them.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/writer.hpp"

namespace velq::json {

// Texts escaped in double quotes; integers and booleans bare. A plain text is
// one of the texts made here of numbers, times and words, which holds nothing
// JSON escapes, so it is only quoted.
class JsonCells {
public:
    explicit JsonCells(std::string& out) : out_(&out) {}
    void text(std::string_view value) { write_string(*out_, value); }
    void plain_text(std::string_view value) {
        out_->push_back('"');
        out_->append(value);
        out_->push_back('"');
    }
    void integer(std::int64_t value) { write_integer(*out_, value); }
    void boolean(bool value) { out_->append(value ? "true" : "false"); }

private:
    std::string* out_;
};

// The debug log's form: texts bare.
class PlainCells {
public:
    explicit PlainCells(std::string& out) : out_(&out) {}
    void text(std::string_view value) { out_->append(value); }
    void plain_text(std::string_view value) { out_->append(value); }
    void integer(std::int64_t value) { write_integer(*out_, value); }
    void boolean(bool value) { out_->append(value ? "true" : "false"); }

private:
    std::string* out_;
};

}  // namespace velq::json
