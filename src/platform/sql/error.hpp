#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace velq::sql {

struct Error {
    std::string message;
    // The connection was found unusable before the statement reached the server,
    // so the statement may safely be tried again on another connection.
    bool bad_connection = false;
    // A quick try (Connection::begin_quick_try) did not run the statement, or
    // undid it, because it would have had to wait: run it where waiting is allowed.
    bool not_now = false;
};

// The outcome of a step that yields nothing but may fail: empty on success, so
// `if (failure)` reads as "it failed".
using MaybeError = std::optional<Error>;
// The former name, kept only while the SQLite driver still uses it.
using Status = MaybeError;

template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    Error& error() { return std::get<1>(state_); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

}  // namespace velq::sql
