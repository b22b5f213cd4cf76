#pragma once
// Decoded request parameters: every value of a name, in the order they were found.

#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velq::form {

class Values {
public:
    void add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }
    void append(const Values& other) { entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end()); }
    // Moves the values over: a multipart value may be tens of mebibytes.
    void append(Values&& other) {
        entries_.insert(entries_.end(), std::make_move_iterator(other.entries_.begin()),
                        std::make_move_iterator(other.entries_.end()));
    }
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

}  // namespace velq::form
