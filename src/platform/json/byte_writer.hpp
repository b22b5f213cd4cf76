#pragma once
// Appends to a std::string through a cursor. The string is grown ahead of what is
// written (its spare room filled once, as resize does) and cut back to what was
// written when the writing stops, so that each small write of a reply cell is a
// few stores instead of a size check and a call into the library.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace velq::json {

class ByteWriter {
public:
    ByteWriter() = default;
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    // Writes after what `out` holds. Nothing else may change `out` until stop().
    void start(std::string& out) {
        out_ = &out;
        at_ = out.data() + out.size();
        end_ = at_;
    }
    // Cuts `out` back to what was written; the string is whole again.
    void stop() {
        if (out_ == nullptr) return;
        stopped_size_ = size();
        out_->resize(stopped_size_);
        out_ = nullptr;
    }

    // How many bytes the string holds once stopped.
    std::size_t size() const {
        return out_ != nullptr ? static_cast<std::size_t>(at_ - out_->data()) : stopped_size_;
    }

    // Room for `count` bytes at the end: write into it, then advance() past them.
    char* room(std::size_t count) {
        if (static_cast<std::size_t>(end_ - at_) < count) grow(count);
        return at_;
    }
    void advance(std::size_t count) { at_ += count; }

    void push_back(char c) {
        *room(1) = c;
        ++at_;
    }
    void append(const char* data, std::size_t count) {
        copy(room(count), data, count);
        at_ += count;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    // The text between double quotes, as it is.
    void append_quoted(std::string_view text) {
        const std::size_t size = text.size();
        char* at = room(size + 2);
        at[0] = '"';
        copy(at + 1, text.data(), size);
        at[size + 1] = '"';
        at_ += size + 2;
    }

private:
    // Copies of the few bytes of a cell are made here, inline: the library's copy
    // is a call and a dispatch on the size for every cell.
    static void copy(char* to, const char* from, std::size_t count) {
        if (count >= 16 && count <= 32) {
            std::memcpy(to, from, 16);
            std::memcpy(to + count - 16, from + count - 16, 16);
        } else if (count >= 8 && count < 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + count - 8, from + count - 8, 8);
        } else if (count >= 4 && count < 8) {
            std::memcpy(to, from, 4);
            std::memcpy(to + count - 4, from + count - 4, 4);
        } else if (count < 4) {
            for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
        } else {
            copy_long(to, from, count);
        }
    }

    static void copy_long(char* to, const char* from, std::size_t count);
    void grow(std::size_t count);

    static constexpr std::size_t grow_step = 4096;

    // The write position and the end of the room, both in out_'s buffer: a small
    // write reads two members, not the string's own.
    std::string* out_ = nullptr;
    char* at_ = nullptr;
    char* end_ = nullptr;
    std::size_t stopped_size_ = 0;
};

}  // namespace velq::json
