#pragma once
// The data map of replies: texts, 64-bit integers, booleans, lists and maps.
// It has no null: every value is one of the five kinds.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velq::json {

class Value;
using List = std::vector<Value>;
// std::less<std::string> compares like memcmp, which is the byte order replies need.
using Map = std::map<std::string, Value, std::less<>>;

class Value {
public:
    using Storage = std::variant<std::string, std::int64_t, bool, List, Map>;

    Value() : storage_(Map{}) {}
    Value(std::string text) : storage_(std::move(text)) {}
    Value(std::string_view text) : storage_(std::string(text)) {}
    Value(const char* text) : storage_(std::string(text)) {}
    Value(std::int64_t number) : storage_(number) {}
    Value(int number) : storage_(static_cast<std::int64_t>(number)) {}
    Value(bool flag) : storage_(flag) {}
    Value(List list) : storage_(std::move(list)) {}
    Value(Map map) : storage_(std::move(map)) {}

    const Storage& storage() const { return storage_; }
    Storage& storage() { return storage_; }

    template <class T> bool is() const { return std::holds_alternative<T>(storage_); }
    template <class T> const T& as() const { return std::get<T>(storage_); }
    template <class T> T& as() { return std::get<T>(storage_); }

    friend bool operator==(const Value&, const Value&) = default;

private:
    Storage storage_;
};

}  // namespace velq::json
