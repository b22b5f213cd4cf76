/*
 * Walks the form values of a request as slices of its own bytes and decodes one only when a caller
 * asks for its text. Callers size the kept body with body_bytes_to_keep, then pass a FormSource to
 * the lookups. first_form_value is a visitor over for_each_form_value, so both share the same
 * source order and the same stop rule.
 */
#include "platform/form/request_form.hpp"

#include <optional>
#include <string>
#include <utility>

#include "platform/form/media_type.hpp"
#include "platform/form/multipart.hpp"
#include "platform/form/query_string.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/trim.hpp"

namespace velq::form {
namespace {

// Room beside the multipart values for part headers and file parts.
constexpr std::size_t multipart_overhead = 8u * 1024 * 1024;

bool has_form_body_method(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "PATCH";
}

// Only the media type counts, trimmed and in any case; malformed parameters do not
// matter here. A request without a content type is application/octet-stream.
bool is_urlencoded(std::string_view method, std::string_view content_type) {
    // Without a ";", find gives npos and substr keeps the whole text.
    const std::string_view type = text::trim(content_type.substr(0, content_type.find(';')), text::blanks);
    return has_form_body_method(method) && text::iequals(type, "application/x-www-form-urlencoded");
}

// The boundary of a multipart/form-data body, whatever the method.
std::optional<std::string> multipart_boundary(std::string_view content_type) {
    if (content_type.empty()) return std::nullopt;  // most requests: nothing to parse
    auto media = parse_media_type(content_type);
    if (!media || media->type != "multipart/form-data") return std::nullopt;
    const std::string* boundary = media->parameter("boundary");
    if (!boundary || boundary->empty()) return std::nullopt;
    return *boundary;
}

}  // namespace

std::size_t body_bytes_to_keep(std::string_view method, std::string_view content_type) {
    if (is_urlencoded(method, content_type)) return urlencoded_body_limit;
    // 44,040,192 + 8,388,608 = 52,428,800 bytes.
    if (multipart_boundary(content_type)) return multipart_value_limit + multipart_overhead;
    return 0;
}

void for_each_form_value(const FormSource& source, const FormVisitor& visit) {
    bool more = true;
    // The assignment records the visitor's answer in `more`, since the scanners return nothing; a
    // stop in the body thus also skips the query and multipart values.
    auto escaped = [&](const EscapedPair& pair) { return more = visit(FormValue{pair.name, pair.value, true}); };
    if (is_urlencoded(source.method, source.content_type) && source.body_complete &&
        source.body.size() <= urlencoded_body_limit)
        for_each_query_pair(source.body, escaped);
    if (more) {
        std::optional<QueryPieces> found_now;  // unless the caller found them already
        // Pieces are offsets, so a caller's query_pieces must come from this same source.query.
        const QueryPieces& pieces = source.query_pieces ? *source.query_pieces : found_now.emplace(source.query);
        pieces.for_each(source.query, escaped);
    }
    // A cut-off body yields no values of its own, though the query's were still visited.
    if (!more || !source.body_complete) return;

    if (auto boundary = multipart_boundary(source.content_type)) {
        // This walk cannot be stopped early; after a false answer the remaining parts are parsed
        // but not passed on.
        for_each_multipart_value(source.body, *boundary, [&](std::string_view name, std::string_view value) {
            if (more) more = visit(FormValue{name, value, false});
        });
    }
}

// For a POST with URL-encoded body "a=1" and query "a=2", "a" gives "1".
std::optional<std::string> first_form_value(const FormSource& source, std::string_view name) {
    std::optional<std::string> found;
    for_each_form_value(source, [&](const FormValue& value) {
        if (!value.has_name(name)) return true;
        found = value.value_text();
        return false;
    });
    return found;
}

bool FormValue::has_name(std::string_view plain) const { return escaped ? unescaped_equals(name, plain) : name == plain; }

// Dereferencing relies on escaped text having valid "%XX" throughout, as usable_pair ensures;
// "a+b%21" becomes "a b!".
std::string FormValue::name_text() const { return escaped ? *unescape(name) : std::string(name); }

std::string FormValue::value_text() const { return escaped ? *unescape(value) : std::string(value); }

}  // namespace velq::form
