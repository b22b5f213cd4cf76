#include "platform/http/header_fields.hpp"

#include "platform/text/ascii.hpp"

namespace velq::http {

void HeaderFields::add(std::string_view name, std::string_view value) {
    // Room for a usual request's fields at once, instead of growing a few times for each.
    if (fields_.empty()) {
        fields_.reserve(usual_fields);
        text_.reserve(usual_text);
    }
    // The header limit (far below 4 GiB) keeps every offset within 32 bits.
    fields_.push_back(Field{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(name.size()),
                            static_cast<std::uint32_t>(value.size())});
    text_.append(name).append(value);
}

std::optional<std::string_view> HeaderFields::find(std::string_view name) const {
    for (const Field& field : fields_)
        if (text::iequals(name_of(field), name)) return value_of(field);
    return std::nullopt;
}

}  // namespace velq::http
