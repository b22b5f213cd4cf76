#pragma once
// A request body type that keeps at most `keep` bytes and counts the rest, so a
// body far over the form limits is read and dropped without using memory.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <string>

namespace velq::http {

struct KeptBody {
    struct value_type {
        std::string data;
        std::size_t keep = 0;
        std::uint64_t received = 0;
        // False when the body was longer than `keep` (nothing of it is kept then).
        bool complete() const { return received == data.size() && received <= keep; }
    };

    static std::uint64_t size(const value_type& body) { return body.data.size(); }

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
            if (length && *length <= body_.keep) body_.data.reserve(static_cast<std::size_t>(*length));
            ec = {};
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
            const std::size_t total = boost::asio::buffer_size(buffers);
            body_.received += total;
            ec = {};
            if (body_.received > body_.keep) {
                // Too long to be used at all: keep nothing of it.
                if (body_.data.capacity() != 0) std::string().swap(body_.data);
                return total;
            }
            for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
                boost::asio::const_buffer buffer = *it;
                body_.data.append(static_cast<const char*>(buffer.data()), buffer.size());
            }
            return total;
        }

        void finish(boost::beast::error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

}  // namespace velq::http
