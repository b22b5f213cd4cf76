#include "platform/form/multipart.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/form/media_type.hpp"
#include "platform/form/query_string.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/trim.hpp"

namespace velq::form {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_line_end(std::string_view rest) { return rest == "\r\n" || rest == "\n"; }

bool is_header_name(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7F && c != ':';
    });
}

// The line at `pos` with its "\n"; the rest of the body when no "\n" is left.
std::string_view line_at(std::string_view body, std::size_t pos) {
    std::size_t newline = body.find('\n', pos);
    return newline == std::string_view::npos ? body.substr(pos) : body.substr(pos, newline - pos + 1);
}

class Boundary {
public:
    explicit Boundary(std::string_view boundary)
        : dash_("--" + std::string(boundary)), crlf_dash_("\r\n" + dash_), lf_dash_(crlf_dash_.substr(1)),
          crlf_search_(crlf_dash_.begin(), crlf_dash_.end()), lf_search_(lf_dash_.begin(), lf_dash_.end()) {}
    // The searchers point into the strings above.
    Boundary(const Boundary&) = delete;
    Boundary& operator=(const Boundary&) = delete;

    // "--boundary" and blanks, ending the line.
    bool is_delimiter_line(std::string_view line) const {
        if (!line.starts_with(dash_)) return false;
        line.remove_prefix(dash_.size());
        return is_line_end(text::trim_front(line, text::blanks));
    }

    // "--boundary--" and blanks, ending the line or the body; the epilogue is ignored.
    bool is_close_line(std::string_view line) const {
        if (!line.starts_with(dash_) || !line.substr(dash_.size()).starts_with("--")) return false;
        line = text::trim_front(line.substr(dash_.size() + 2), text::blanks);
        return line.empty() || is_line_end(line);
    }

    // Where the body of a part that starts at `from` ends, and where the boundary line
    // after it starts. The line end before a boundary line belongs to the boundary.
    std::optional<std::pair<std::size_t, std::size_t>> find_body_end(std::string_view body, std::size_t from,
                                                                     bool bare_lf) const {
        // A part without a body may put its boundary line straight after the headers.
        if (body.substr(from).starts_with(dash_) && could_be_boundary_line(body, from + dash_.size()))
            return std::pair{from, from};
        const std::string& needle = bare_lf ? lf_dash_ : crlf_dash_;
        const auto& searcher = bare_lf ? lf_search_ : crlf_search_;
        auto it = body.begin() + static_cast<std::ptrdiff_t>(from);
        while (true) {
            auto found = std::search(it, body.end(), searcher);
            if (found == body.end()) return std::nullopt;
            auto at = static_cast<std::size_t>(found - body.begin());
            if (could_be_boundary_line(body, at + needle.size())) return std::pair{at, at + needle.size() - dash_.size()};
            it = found + 1;
        }
    }

private:
    // A boundary string inside part data only ends the data when a blank, a line end,
    // "--" or the end of the body follows it.
    static bool could_be_boundary_line(std::string_view body, std::size_t after) {
        if (after >= body.size()) return true;
        char c = body[after];
        if (is_blank(c) || c == '\r' || c == '\n') return true;
        return c == '-' && after + 1 < body.size() && body[after + 1] == '-';
    }

    using Searcher = std::boyer_moore_horspool_searcher<std::string::const_iterator>;
    std::string dash_;
    std::string crlf_dash_;
    std::string lf_dash_;
    Searcher crlf_search_;
    Searcher lf_search_;
};

// Reads the part headers from `pos` through their empty line. Keeps the first
// Content-Disposition value; false when the headers are malformed or unfinished.
bool read_headers(std::string_view body, std::size_t& pos, std::optional<std::string>& disposition) {
    bool any_header = false;
    bool last_was_disposition = false;
    while (true) {
        std::string_view line = line_at(body, pos);
        if (!line.ends_with('\n')) return false;
        pos += line.size();
        line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) return true;

        if (is_blank(line.front())) {  // folded continuation of the previous header
            if (!any_header) return false;
            if (last_was_disposition) {
                std::string_view more = text::trim(line, text::blanks);
                if (!more.empty()) disposition->append(" ").append(more);
            }
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !is_header_name(line.substr(0, colon))) return false;
        any_header = true;
        last_was_disposition = false;
        if (!disposition && text::iequals(line.substr(0, colon), "content-disposition")) {
            disposition = std::string(text::trim(line.substr(colon + 1), text::blanks));
            last_was_disposition = true;
        }
    }
}

// The parameter name of a part, or nothing when the part is not a form value.
std::optional<std::string> value_name(const std::optional<std::string>& disposition) {
    if (!disposition) return std::nullopt;
    auto parsed = parse_media_type(*disposition);
    if (!parsed || parsed->type != "form-data") return std::nullopt;
    if (parsed->parameter("filename") || parsed->parameter("filename*")) return std::nullopt;
    const std::string* name = parsed->parameter("name");
    if (!name || name->empty()) return std::nullopt;
    return *name;
}

template <class Visit>
bool visit_parts(std::string_view body, std::string_view boundary, std::size_t value_limit, Visit&& visit) {
    if (boundary.empty()) return false;
    const Boundary delimiters(boundary);

    // Skip the preamble up to the first delimiter line; its line end sets the
    // line end that delimiters inside the body use.
    std::size_t pos = 0;
    bool bare_lf = false;
    while (true) {
        if (pos >= body.size()) return false;
        std::string_view line = line_at(body, pos);
        pos += line.size();
        if (delimiters.is_delimiter_line(line)) {
            bare_lf = !line.ends_with("\r\n");
            break;
        }
        if (delimiters.is_close_line(line)) return true;
    }

    std::size_t used = 0;
    for (std::size_t parts = 1;; ++parts) {
        if (parts > parameter_limit) return false;
        std::optional<std::string> disposition;
        if (!read_headers(body, pos, disposition)) return false;
        auto end = delimiters.find_body_end(body, pos, bare_lf);
        if (!end) return false;
        if (auto name = value_name(disposition)) {
            std::size_t size = end->first - pos;
            if (size > value_limit - used) return false;
            used += size;
            visit(std::string_view(*name), body.substr(pos, size));
        }
        pos = end->second;
        std::string_view line = line_at(body, pos);
        pos += line.size();
        if (delimiters.is_delimiter_line(line)) continue;
        if (delimiters.is_close_line(line)) return true;
        return false;
    }
}

}  // namespace

bool for_each_multipart_value(std::string_view body, std::string_view boundary, const MultipartVisitor& visit,
                              std::size_t value_limit) {
    // Values count only when the whole body is well formed: check it all first.
    if (!visit_parts(body, boundary, value_limit, [](std::string_view, std::string_view) {})) return false;
    visit_parts(body, boundary, value_limit, visit);
    return true;
}

}  // namespace velq::form
