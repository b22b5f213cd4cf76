#pragma once
// Reads one request into a Request: the head as it arrives, then as much of the
// body as is worth keeping (the rest is counted and dropped). Every byte it keeps
// is charged to the memory budget. It also refuses what RFC 9112 says a server
// must not accept: obsolete line folding, a missing or repeated Host, transfer
// codings other than a final "chunked".

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/http/memory_budget.hpp"
#include "platform/http/request.hpp"

namespace velq::http {

// The bytes read from a connection, charged to the memory budget.
using RequestBuffer = boost::beast::basic_flat_buffer<BudgetAllocator<char>>;

class RequestParser final : public boost::beast::http::basic_parser<true> {
public:
    // Why the parser stopped with an error of its own.
    enum class Refusal { none, bad_request, not_implemented, over_budget };

    // `input` is the buffer the parser is fed from.
    RequestParser(MemoryBudget* budget, const RequestBuffer& input);

    // After the header: moves the request line and fields into `request`.
    void take_head(Request& request);
    // Bytes of the body to keep; set after the header, before the body is read.
    void keep_body(std::size_t bytes) { keep_ = bytes; }
    // After the body: moves what was kept into `request`.
    void take_body(Request& request);

    Refusal refusal() const { return refusal_; }
    int version() const { return version_; }
    // An HTTP/1.0 request that names a transfer coding has no framing both
    // sides agree on: answered, then the connection ends.
    bool must_close() const { return version_ < 11 && has_transfer_encoding_; }

private:
    void on_request_impl(boost::beast::http::verb method, boost::beast::string_view method_text,
                         boost::beast::string_view target, int version, boost::beast::error_code& ec) override;
    void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override {}
    void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_text,
                       boost::beast::string_view value, boost::beast::error_code& ec) override;
    void on_header_impl(boost::beast::error_code& ec) override;
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) override;
    std::size_t on_body_impl(boost::beast::string_view data, boost::beast::error_code& ec) override;
    void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, boost::beast::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view data,
                                   boost::beast::error_code& ec) override {
        return on_body_impl(data, ec);
    }
    void on_finish_impl(boost::beast::error_code&) override {}

    void refuse(Refusal why, boost::beast::error_code& ec);
    bool charge_body(boost::beast::error_code& ec);
    void check_transfer_coding(boost::beast::error_code& ec);

    const RequestBuffer& input_;
    BudgetHold head_hold_;
    BudgetHold body_hold_;
    std::string method_;
    std::string target_;
    HeaderFields fields_;
    std::string body_;
    std::size_t keep_ = 0;
    std::uint64_t received_ = 0;
    int version_ = 11;
    int hosts_ = 0;
    bool has_transfer_encoding_ = false;
    Refusal refusal_ = Refusal::none;
};

}  // namespace velq::http
