#include "platform/json/byte_writer.hpp"

namespace velq::json {

// Out of line, where the compiler does not take the short sources of the inline
// callers for the bounds of a long copy.
void ByteWriter::copy_long(char* to, const char* from, std::size_t count) { std::memcpy(to, from, count); }

void ByteWriter::grow(std::size_t count) {
    // A step at a time within the capacity the string has (each step's room is
    // filled once, so not far ahead of the writing), else twice what is needed.
    const std::size_t written = size();
    const std::size_t needed = written + count;
    std::size_t size = written + grow_step;
    if (size < needed) size = needed;
    if (size > out_->capacity()) size = needed <= out_->capacity() ? out_->capacity() : 2 * needed;
    out_->resize(size);
    at_ = out_->data() + written;
    end_ = out_->data() + out_->size();
}

}  // namespace velq::json
