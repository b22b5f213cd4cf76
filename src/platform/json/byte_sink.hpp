#pragma once
// Where the bytes of a reply are written. Kept whole by default; given a hand-on
// step, the sink passes its bytes on in pieces once at least `threshold` of them
// wait, at the points the writer marks as boundaries (between rows), so that a
// long reply need not be held at once.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace velq::json {

class ByteSink {
public:
    using HandOn = std::function<void(std::string_view)>;

    ByteSink() = default;
    ByteSink(std::size_t threshold, HandOn hand_on) : threshold_(threshold), hand_on_(std::move(hand_on)) {}

    // Writers append here; the buffer stays the same object for the sink's life.
    std::string& buffer() { return buffer_; }

    // The bytes so far end at a point where the reply may be cut.
    void boundary() {
        if (hand_on_ && buffer_.size() >= threshold_) {
            hand_on_(buffer_);
            buffer_.clear();
            handed_on_ = true;
        }
    }

    // Whether bytes have left: from then on the reply can no longer be replaced.
    bool handed_on() const { return handed_on_; }

    // The bytes not handed on yet.
    std::string take() { return std::move(buffer_); }

private:
    std::string buffer_;
    std::size_t threshold_ = 0;
    HandOn hand_on_;
    bool handed_on_ = false;
};

}  // namespace velq::json
