#pragma once
// One HTTP request as the handlers see it.

#include <any>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/form/values.hpp"

namespace velq::http {

class Request {
public:
    std::string method;         // as sent, case kept
    std::string target;         // the request target as sent
    std::string path;           // the routing path (see routing_path.hpp)
    std::string query;          // raw query string, after the first "?"
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;           // what was kept of the body
    bool body_complete = true;  // false when longer than kept or unreadable
    std::string remote_address;

    // First value of a header, names compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;

    // Form values, gathered at the first call and shared by every later lookup.
    const form::Values& form();
    // True when the query string held a piece with ";" (which was skipped).
    bool query_had_semicolon() const;

    // Per-request attributes keyed by a tag type, for handlers behind a middleware.
    template <class Tag> void set_attribute(std::string value) { attributes_[typeid(Tag)] = std::move(value); }
    template <class Tag> const std::string* attribute() const {
        auto it = attributes_.find(typeid(Tag));
        return it == attributes_.end() ? nullptr : &it->second;
    }

private:
    std::optional<form::Values> form_;
    std::map<std::type_index, std::string> attributes_;
};

}  // namespace velq::http
