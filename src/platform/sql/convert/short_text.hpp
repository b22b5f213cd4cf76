#pragma once
// Fixed-size stack text for the per-cell formatters, so the hot path only
// allocates when the caller asks for a std::string.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/sql/value.hpp"

namespace velq::sql::convert::detail {

template <std::size_t N>
class ShortText {
public:
    void push(char c) noexcept {
        if (size_ < N) data_[size_++] = c;
    }
    void append(std::string_view text) noexcept {
        const std::size_t count = text.size() < N - size_ ? text.size() : N - size_;
        std::memcpy(data_.data() + size_, text.data(), count);
        size_ += count;
    }
    char* tail() noexcept { return data_.data() + size_; }
    char* limit() noexcept { return data_.data() + N; }
    void grow_to(char* end) noexcept { size_ = static_cast<std::size_t>(end - data_.data()); }
    std::string_view view() const noexcept { return {data_.data(), size_}; }

private:
    std::array<char, N> data_;  // only the first size_ bytes are ever read
    std::size_t size_ = 0;
};

// The longest 64-bit integer ("-9223372036854775808") needs 20 characters.
constexpr std::size_t max_integer_size = 20;
using IntegerChars = ShortText<24>;
// The longest double ("-1.2345678901234567e-308") needs 24 characters.
using FloatChars = ShortText<32>;
// Room for every field at full int width, so any TimePoint fits.
using TimeChars = ShortText<128>;

template <class Integer>
IntegerChars integer_chars(Integer value) noexcept {
    IntegerChars out;
    out.grow_to(std::to_chars(out.tail(), out.limit(), value).ptr);
    return out;
}
// Writes the double's text (float_text) at `at`, which has room for
// max_float_size characters; returns its end.
constexpr std::size_t max_float_size = 24;
char* write_float(char* at, double value) noexcept;
FloatChars float_chars(double value) noexcept;
TimeChars time_chars(const TimePoint& time) noexcept;

}  // namespace velq::sql::convert::detail
