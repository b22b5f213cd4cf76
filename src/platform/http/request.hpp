#pragma once
// One HTTP request as the handlers see it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/form/query_string.hpp"
#include "platform/http/header_fields.hpp"
#include "platform/http/memory_budget.hpp"

namespace velq::http {

class Request {
public:
    std::string method;         // as sent, case kept
    std::string target;         // the request target as sent
    std::string path;           // the routing path (see target.hpp)
    HeaderFields headers;       // in arrival order
    std::string body;           // what was kept of the body
    bool body_complete = true;  // false when longer than kept or unreadable
    // What the request's bytes are charged to the server's memory budget, and the
    // part of it that its head (line, fields, routing path and query) holds.
    BudgetHold memory;
    std::size_t head_memory = 0;
    // Set by the key check: the key presented may only read.
    bool read_only = false;
    // How many other requests the server was serving as this one's head was read.
    std::size_t others_in_flight = 0;

    // First value of a header, names compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const { return headers.find(name); }

    // The raw query string, after the first "?".
    const std::string& query() const { return query_; }
    // Sets the query string and finds its pieces, once for every later lookup.
    void set_query(std::string query);
    // Bytes the query string and its pieces hold.
    std::size_t query_memory() const { return query_.size() + query_pieces_.memory(); }

    // The first form value of a name (URL-encoded body, then query string, then
    // multipart body); empty when it has none. Scans the body each time.
    std::optional<std::string> form_value(std::string_view name) const;
    // The first value of a name in the query string; empty when it has none.
    std::optional<std::string> query_value(std::string_view name) const {
        return query_pieces_.first_value(query_, name);
    }
    // True when the query string held a piece with ";" (which was skipped).
    bool query_had_semicolon() const { return query_pieces_.had_semicolon(); }

    // Drops the body once nothing will read it again; the charge shrinks to the
    // head and `still_held` bytes derived from the request.
    void drop_body(std::size_t still_held);

private:
    std::string query_;
    form::QueryPieces query_pieces_;  // offsets into query_
};

}  // namespace velq::http
