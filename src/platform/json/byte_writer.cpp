#include "platform/json/byte_writer.hpp"

namespace velq::json {

// Out of line, where the compiler does not take the short sources of the inline
// callers for the bounds of a long copy.
void ByteWriter::copy_long(char* to, const char* from, std::size_t count) { std::memcpy(to, from, count); }

}  // namespace velq::json
