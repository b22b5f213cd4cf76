// The request reader: never crashes, keeps no more body than it was allowed, never
// holds more than its memory budget, and gives back every byte it charged.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/http/memory_budget.hpp"
#include "platform/http/request_parser.hpp"

namespace {

using velq::http::MemoryBudget;
using velq::http::Request;
using velq::http::RequestBuffer;
using velq::http::RequestParser;

constexpr std::size_t budget_limit = 1 << 20;

[[noreturn]] void fail() { std::abort(); }

// Feeds the input in pieces of `step` bytes until the parser wants no more or fails.
bool feed(RequestParser& parser, RequestBuffer& buffer, std::string_view& input, std::size_t step, bool head) {
    boost::beast::error_code ec;
    while (!(head ? parser.is_header_done() : parser.is_done())) {
        if (buffer.size() == 0 || ec == boost::beast::http::error::need_more) {
            if (input.empty()) return false;
            std::size_t n = std::min(step, input.size());
            try {
                auto room = buffer.prepare(n);
                boost::asio::buffer_copy(room, boost::asio::buffer(input.data(), n));
            } catch (const std::length_error&) {
                return false;  // over the budget: the server refuses here
            }
            buffer.commit(n);
            input.remove_prefix(n);
        }
        ec = {};
        std::size_t used = parser.put(buffer.data(), ec);
        buffer.consume(used);
        if (ec && ec != boost::beast::http::error::need_more) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t step = 1 + data[0] % 64;
    const std::size_t keep = static_cast<std::size_t>(data[1]) * 16;
    std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);

    MemoryBudget budget(budget_limit);
    {
        RequestBuffer buffer{velq::http::BudgetAllocator<char>(&budget)};
        std::optional<RequestParser> parser;
        parser.emplace(&budget, buffer);
        parser->header_limit(64 * 1024);
        parser->body_limit(std::numeric_limits<std::uint64_t>::max());
        Request request;
        if (feed(*parser, buffer, input, step, true)) {
            parser->take_head(request);
            parser->keep_body(keep);
            if (feed(*parser, buffer, input, step, false)) {
                parser->take_body(request);
                if (request.body.size() > keep) fail();
                if (request.body_complete && parser->refusal() != RequestParser::Refusal::none) fail();
            }
        }
        if (budget.in_use() > budget_limit) fail();
    }
    if (budget.in_use() != 0) fail();  // every charge was given back
    return 0;
}
