// The request-target rule: never crashes, keeps the query string as sent, and a
// decoded routing path always re-encodes to the path that was sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/http/target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view method = "GET";
    if (!input.empty() && input[0] == 'C') method = "CONNECT";
    auto parsed = velq::http::parse_target(method, input);
    if (!parsed) return 0;
    if (!input.ends_with(parsed->query)) std::abort();
    if (input.starts_with('/')) {
        std::string_view raw = input.substr(0, input.find('?'));
        if (parsed->path != raw && velq::http::escape_path(parsed->path) != raw) std::abort();
    }
    return 0;
}
