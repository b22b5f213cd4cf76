#pragma once
// Form values collected into a list, for tests that compare every value at once.
// The service itself never collects them: it looks each name up in the request's
// own bytes (see platform/form/request_form.hpp).

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/form/multipart.hpp"
#include "platform/form/query_string.hpp"
#include "platform/form/request_form.hpp"

namespace velq::test {

// Every value of a name, in the order they were found.
class Values {
public:
    void add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }
    void append(const Values& other) { entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end()); }
    // The first value of a name, or nullptr when the name has none.
    const std::string* first(std::string_view name) const {
        for (const auto& [key, value] : entries_)
            if (key == name) return &value;
        return nullptr;
    }
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// Every value of a query string or URL-encoded body, decoded, in text order.
inline Values decode_query(std::string_view text) {
    Values values;
    form::for_each_query_pair(text, [&](const form::EscapedPair& pair) {
        values.add(*form::unescape(pair.name), *form::unescape(pair.value));
        return true;
    });
    return values;
}

// The values of a multipart body; empty when the body does not count.
inline std::optional<Values> parse_multipart(std::string_view body, std::string_view boundary,
                                             std::size_t value_limit = form::multipart_value_limit) {
    Values values;
    auto collect = [&](std::string_view name, std::string_view value) { values.add(std::string(name), std::string(value)); };
    if (!form::for_each_multipart_value(body, boundary, collect, value_limit)) return std::nullopt;
    return values;
}

// Every form value of a request, decoded, in lookup order.
inline Values collect_form(const form::FormSource& source) {
    Values values;
    form::for_each_form_value(source, [&](const form::FormValue& value) {
        values.add(value.name_text(), value.value_text());
        return true;
    });
    return values;
}

}  // namespace velq::test
