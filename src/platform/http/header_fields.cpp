#include "platform/http/header_fields.hpp"

#include <strings.h>

namespace velq::http {

bool HeaderFields::same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

void HeaderFields::add(std::string_view name, std::string_view value) {
    // The header limit (far below 4 GiB) keeps every offset within 32 bits.
    fields_.push_back(Field{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(name.size()),
                            static_cast<std::uint32_t>(value.size())});
    text_.append(name).append(value);
}

std::optional<std::string_view> HeaderFields::find(std::string_view name) const {
    for (const Field& field : fields_)
        if (same_name(name_of(field), name)) return value_of(field);
    return std::nullopt;
}

}  // namespace velq::http
