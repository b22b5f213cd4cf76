// libFuzzer target for the .env parser. Besides crashes it checks the
// outcome's own promises: unique keys on success, nothing kept on failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "platform/dotenv/dotenv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velq::dotenv::ParseOutcome outcome = velq::dotenv::parse(bytes);
    if (!outcome.ok()) {
        if (!outcome.entries.empty() || outcome.line == 0) std::abort();
        return 0;
    }
    std::set<std::string_view> keys;
    for (const auto& entry : outcome.entries)
        if (!keys.insert(entry.first).second) std::abort();
    return 0;
}
