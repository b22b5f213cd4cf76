#pragma once
// The converters of a reply's columns. Each takes the cells a driver hands over
// and writes them in the form of its column's holder (text, integer or boolean,
// see holders.hpp) to an output with these members:
//   text(std::string_view), integer(std::int64_t), boolean(bool), and
//   integer_text(std::string_view) for an integer's own digits (to_chars' text).
// A cell the holder cannot take writes nothing and is recorded as a failure.
// Texts the converters make themselves (numbers, times, true and false) go to
// plain_text(std::string_view), or are made in the output's own buffer through
// plain_text_in_place(most, make): they hold nothing an output would escape.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/sql/cell_sink.hpp"
#include "platform/sql/convert/holders.hpp"
#include "platform/sql/convert/short_text.hpp"
#include "platform/text/digits.hpp"

namespace velq::sql::convert {

// Why a cell could not be written; the first of them is kept until cleared.
class CellFailure {
public:
    enum class Kind { none, unreadable, unconvertible };

    explicit operator bool() const { return kind_ != Kind::none; }
    Kind kind() const { return kind_; }
    // The driver's message (unreadable), or the cause of a failed conversion.
    const std::string& message() const { return message_; }

    void record(Kind kind, std::string message) {
        if (kind_ != Kind::none) return;
        kind_ = kind;
        message_ = std::move(message);
    }
    void clear() { kind_ = Kind::none; }

private:
    Kind kind_ = Kind::none;
    std::string message_;
};

namespace detail {

// The conversion rules; a failure's cause, byte for byte as clients have always
// received it, goes to `failure`. `kind` names the value's kind in the cause.
std::optional<std::int64_t> integer_from_text(std::string_view text, std::string_view kind, CellFailure& failure);
std::optional<bool> bool_from_integer(std::int64_t value, CellFailure& failure);
std::optional<bool> bool_from_integer(std::uint64_t value, CellFailure& failure);
std::optional<bool> bool_from_text(std::string_view text, CellFailure& failure);
// Numbers with a fraction and points in time never make a boolean.
void no_bool_from(std::string_view text, std::string_view kind, CellFailure& failure);

// What every converter does with a cell the driver could not read.
template <class Out>
class ConverterBase : public CellSink {
public:
    ConverterBase(Out out, CellFailure& failure) : out_(std::move(out)), failure_(failure) {}
    void unreadable(std::string message) final { failure_.record(CellFailure::Kind::unreadable, std::move(message)); }

protected:
    Out out_;
    CellFailure& failure_;
};

}  // namespace detail

// Every cell as its text; NULL is the empty text.
template <class Out>
class TextConverter final : public detail::ConverterBase<Out> {
    using detail::ConverterBase<Out>::out_;

public:
    using detail::ConverterBase<Out>::ConverterBase;
    void null() override { out_.plain_text({}); }
    void integer(std::int64_t value) override { put_integer(value); }
    void integer_text(std::string_view text) override { out_.plain_text(text); }
    void unsigned_integer(std::uint64_t value) override { put_integer(value); }
    void real(double value) override {
        out_.plain_text_in_place(detail::max_float_size, [value](char* at) { return detail::write_float(at, value); });
    }
    void real_text(std::string_view text) override { out_.plain_text(text); }
    void boolean(bool value) override { out_.plain_text(value ? "true" : "false"); }
    void text(std::string_view value) override { out_.text(value); }
    void bytes(std::string_view value) override { out_.text(value); }
    void time(const TimePoint& value) override { out_.plain_text(detail::time_chars(value).view()); }

private:
    template <class Integer>
    void put_integer(Integer value) {
        out_.plain_text_in_place(detail::max_integer_size, [value](char* at) { return text::write_decimal(at, value); });
    }
};

// Integers, and texts of integers; NULL is 0.
template <class Out>
class IntegerConverter final : public detail::ConverterBase<Out> {
    using detail::ConverterBase<Out>::out_;
    using detail::ConverterBase<Out>::failure_;

public:
    using detail::ConverterBase<Out>::ConverterBase;
    void null() override { out_.integer(0); }
    void integer(std::int64_t value) override { out_.integer(value); }
    void integer_text(std::string_view text) override { out_.integer_text(text); }
    void unsigned_integer(std::uint64_t value) override { from_text(detail::integer_chars(value).view(), "uint64"); }
    void real(double value) override { from_text(detail::float_chars(value).view(), "float64"); }
    void real_text(std::string_view text) override { from_text(text, "float64"); }
    void boolean(bool value) override { from_text(value ? "true" : "false", "bool"); }
    void text(std::string_view value) override { from_text(value, "string"); }
    void bytes(std::string_view value) override { from_text(value, "[]uint8"); }
    void time(const TimePoint& value) override { from_text(detail::time_chars(value).view(), "time.Time"); }

private:
    void from_text(std::string_view text, std::string_view kind) {
        if (auto value = detail::integer_from_text(text, kind, failure_)) out_.integer(*value);
    }
};

// Booleans, the integers 0 and 1, and the words of booleans; NULL is false.
template <class Out>
class BooleanConverter final : public detail::ConverterBase<Out> {
    using detail::ConverterBase<Out>::out_;
    using detail::ConverterBase<Out>::failure_;

public:
    using detail::ConverterBase<Out>::ConverterBase;
    void null() override { out_.boolean(false); }
    void integer(std::int64_t value) override { put(detail::bool_from_integer(value, failure_)); }
    void unsigned_integer(std::uint64_t value) override { put(detail::bool_from_integer(value, failure_)); }
    void real(double value) override { detail::no_bool_from(detail::float_chars(value).view(), "float64", failure_); }
    void real_text(std::string_view text) override { detail::no_bool_from(text, "float64", failure_); }
    void boolean(bool value) override { out_.boolean(value); }
    void text(std::string_view value) override { put(detail::bool_from_text(value, failure_)); }
    void bytes(std::string_view value) override { put(detail::bool_from_text(value, failure_)); }
    void time(const TimePoint& value) override {
        detail::no_bool_from(detail::time_chars(value).view(), "time.Time", failure_);
    }

private:
    void put(std::optional<bool> value) {
        if (value) out_.boolean(*value);
    }
};

// The converter of a column of the given holder, writing to `out`.
template <class Out>
std::unique_ptr<CellSink> make_converter(Holder holder, Out out, CellFailure& failure) {
    switch (holder) {
        case Holder::integer: return std::make_unique<IntegerConverter<Out>>(std::move(out), failure);
        case Holder::boolean: return std::make_unique<BooleanConverter<Out>>(std::move(out), failure);
        case Holder::text: break;
    }
    return std::make_unique<TextConverter<Out>>(std::move(out), failure);
}

}  // namespace velq::sql::convert
