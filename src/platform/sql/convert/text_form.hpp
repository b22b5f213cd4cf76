#pragma once
// The text form of a value without a heap copy: text and bytes are borrowed,
// numbers and times are written into the object itself. The value must
// outlive the view.

#include <string_view>

#include "platform/sql/convert/short_text.hpp"
#include "platform/sql/value.hpp"

namespace velq::sql::convert::detail {

class TextForm {
public:
    explicit TextForm(const Value& value) noexcept;
    TextForm(const TextForm&) = delete;
    TextForm& operator=(const TextForm&) = delete;

    std::string_view view() const noexcept { return borrowed_ ? *borrowed_ : own_.view(); }

private:
    const std::string* borrowed_ = nullptr;
    TimeChars own_;
};

// The name the conversion messages give the value's kind ("string", "[]uint8", ...).
std::string_view kind_name(const Value& value) noexcept;

}  // namespace velq::sql::convert::detail
