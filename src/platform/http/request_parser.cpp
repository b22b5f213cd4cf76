#include "platform/http/request_parser.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include "platform/text/ascii.hpp"

namespace velq::http {
namespace {

namespace bhttp = boost::beast::http;

bool is_chunked(boost::beast::string_view coding) {
    return text::iequals({coding.data(), coding.size()}, "chunked");
}

}  // namespace

// Bodies never take the last eighth of the budget: the heads of small requests
// (a health check, a short statement) still fit while large bodies wait.
RequestParser::RequestParser(MemoryBudget* budget, const RequestBuffer& input)
    : input_(input), head_hold_(budget), body_hold_(budget, budget->limit() / 8) {}

void RequestParser::refuse(Refusal why, boost::beast::error_code& ec) {
    refusal_ = why;
    ec = bhttp::error::bad_value;
}

void RequestParser::on_request_impl(bhttp::verb, boost::beast::string_view method_text,
                                    boost::beast::string_view target, int version, boost::beast::error_code& ec) {
    if (!head_hold_.grow(method_text.size() + target.size())) return refuse(Refusal::over_budget, ec);
    method_.assign(method_text.data(), method_text.size());
    target_.assign(target.data(), target.size());
    version_ = version;
}

void RequestParser::on_field_impl(bhttp::field name, boost::beast::string_view name_text,
                                  boost::beast::string_view value, boost::beast::error_code& ec) {
    // Beast joins a folded value in a buffer of its own; an unfolded one is a slice of the input.
    const auto* first = static_cast<const char*>(input_.data().data());
    if (!value.empty() && (value.data() < first || value.data() >= first + input_.size()))
        return refuse(Refusal::bad_request, ec);

    const std::size_t before = fields_.memory();
    fields_.add({name_text.data(), name_text.size()}, {value.data(), value.size()});
    if (!head_hold_.grow(fields_.memory() - before)) return refuse(Refusal::over_budget, ec);
    if (name == bhttp::field::host) ++hosts_;
    if (name == bhttp::field::transfer_encoding) has_transfer_encoding_ = true;
}

void RequestParser::on_header_impl(boost::beast::error_code& ec) {
    // An HTTP/1.1 request names its host exactly once; no request names it twice.
    if (hosts_ > 1 || (version_ >= 11 && hosts_ == 0)) return refuse(Refusal::bad_request, ec);
    if (has_transfer_encoding_) check_transfer_coding(ec);
}

// The only coding we know is "chunked", once, last: another coding is not
// implemented; "chunked" twice or an empty list has no sound framing.
void RequestParser::check_transfer_coding(boost::beast::error_code& ec) {
    int chunked = 0;
    bool other = false;
    bool empty = true;
    fields_.for_each_value("Transfer-Encoding", [&](std::string_view value) {
        for (auto coding : bhttp::token_list{boost::beast::string_view(value.data(), value.size())}) {
            empty = false;
            if (is_chunked(coding))
                ++chunked;
            else
                other = true;
        }
    });
    if (other) return refuse(Refusal::not_implemented, ec);
    if (chunked != 1 || empty) return refuse(Refusal::bad_request, ec);
}

void RequestParser::take_head(Request& request) {
    request.method = std::move(method_);
    request.target = std::move(target_);
    request.headers = std::move(fields_);
    request.memory = std::move(head_hold_);
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
    // A body of known length is charged whole before any of it arrives, so a request
    // the budget cannot take is refused before it has been read.
    if (keep_ == 0 || !length || *length > keep_) return;
    if (!body_hold_.grow(static_cast<std::size_t>(*length))) return refuse(Refusal::over_budget, ec);
    body_.reserve(static_cast<std::size_t>(*length));
    charge_body(ec);
}

std::size_t RequestParser::on_body_impl(boost::beast::string_view data, boost::beast::error_code& ec) {
    received_ += data.size();
    if (received_ > keep_) {
        // Too long to be used at all: keep nothing of it.
        if (body_.capacity() != 0) {
            std::string().swap(body_);
            body_hold_.release();
        }
        return data.size();
    }
    body_.append(data.data(), data.size());
    charge_body(ec);
    return data.size();
}

bool RequestParser::charge_body(boost::beast::error_code& ec) {
    if (body_.capacity() <= body_hold_.held()) return true;
    if (body_hold_.grow(body_.capacity() - body_hold_.held())) return true;
    refuse(Refusal::over_budget, ec);
    return false;
}

void RequestParser::take_body(Request& request) {
    request.body_complete = received_ == body_.size() && received_ <= keep_;
    request.body = std::move(body_);
    request.head_memory = request.memory.held();
    request.memory.absorb(std::move(body_hold_));
}

}  // namespace velq::http
