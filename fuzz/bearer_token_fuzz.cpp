// The bearer-token rule: the token is a piece of the header after its only "Bearer",
// with no white space left at its ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/middleware/authentication.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view header(reinterpret_cast<const char*>(data), size);
    std::string token = velq::middleware::bearerToken(header);
    if (token.empty()) return 0;
    std::size_t bearer = header.find("Bearer");
    if (bearer == std::string_view::npos || header.find("Bearer", bearer + 1) != std::string_view::npos) std::abort();
    if (header.substr(bearer + 6).find(token) == std::string_view::npos) std::abort();
    auto ascii_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    if (ascii_space(token.front()) || ascii_space(token.back())) std::abort();
    return 0;
}
