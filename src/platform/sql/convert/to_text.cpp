#include "platform/sql/convert/holders.hpp"
#include "platform/sql/convert/text_form.hpp"

namespace velq::sql::convert {

std::string to_text(const Value& value) {
    return std::string(detail::TextForm(value).view());
}

}  // namespace velq::sql::convert
