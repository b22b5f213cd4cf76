#pragma once
// The header fields of a request, kept compactly: one text for all names and
// values and a small index entry per field, so a request with many tiny fields
// costs little more than its bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii.hpp"

namespace velq::http {

class HeaderFields {
public:
    void add(std::string_view name, std::string_view value);
    // The first value of a field, names compared without regard to case.
    std::optional<std::string_view> find(std::string_view name) const;
    // Calls visit(value) for each field of that name, in arrival order.
    template <class Visit>
    void for_each_value(std::string_view name, Visit&& visit) const {
        for (const Field& field : fields_)
            if (text::iequals(name_of(field), name)) visit(value_of(field));
    }
    std::size_t size() const { return fields_.size(); }
    // Bytes this object has allocated.
    std::size_t memory() const { return text_.capacity() + fields_.capacity() * sizeof(Field); }

private:
    struct Field {
        std::uint32_t at;  // the name starts here in text_, the value right after it
        std::uint32_t name_size;
        std::uint32_t value_size;
    };
    std::string_view name_of(const Field& field) const { return {text_.data() + field.at, field.name_size}; }
    std::string_view value_of(const Field& field) const {
        return {text_.data() + field.at + field.name_size, field.value_size};
    }

    static constexpr std::size_t usual_fields = 8;
    static constexpr std::size_t usual_text = 256;

    std::string text_;
    std::vector<Field> fields_;
};

}  // namespace velq::http
