#include "platform/dotenv/dotenv.hpp"

#include <algorithm>
#include <unordered_map>

#include "platform/text/trim.hpp"

namespace velq::dotenv {
namespace {

constexpr std::size_t max_line_bytes = 65535;
constexpr auto npos = std::string_view::npos;

// Entries plus an index by key, so a repeated key is replaced in place and
// references see the latest earlier value.
class Result {
public:
    void set(std::string key, std::string value) {
        auto [it, inserted] = index_.try_emplace(key, entries_.size());
        if (inserted)
            entries_.emplace_back(std::move(key), std::move(value));
        else
            entries_[it->second].second = std::move(value);
    }
    std::string_view value_of(const std::string& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? std::string_view{} : entries_[it->second].second;
    }
    Entries take() { return std::move(entries_); }

private:
    Entries entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// Lines end at LF; one CR before the LF, or at the very end, is dropped. The
// CR still counts towards the length limit. Returns 0 on success, else the
// 1-based number of the first line that is too long.
std::size_t split_lines(std::string_view bytes, std::vector<std::string_view>& lines) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        std::string_view line = bytes.substr(start, end == npos ? npos : end - start);
        if (line.size() > max_line_bytes) return lines.size() + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == npos) break;
        start = end + 1;
    }
    return 0;
}

bool is_ignored(std::string_view line) {
    const std::string_view rest = text::trim_front(line, " \t\n");
    return rest.empty() || rest.front() == '#';
}

bool flips_quote(std::string_view segment) {
    return std::count(segment.begin(), segment.end(), '"') == 1 ||
           std::count(segment.begin(), segment.end(), '\'') == 1;
}

// A "#" starts a comment unless it lies between a segment that opens a quote
// and the segment that closes it; this is a count, not a real quote parser.
std::string strip_comment(std::string_view line) {
    if (line.find('#') == npos) return std::string(line);
    std::string kept;
    bool open = false;
    bool first = true;
    std::size_t start = 0;
    for (;;) {
        std::size_t hash = line.find('#', start);
        std::string_view segment = line.substr(start, hash == npos ? npos : hash - start);
        bool was_open = open;
        if (flips_quote(segment)) open = !open;
        if (first || was_open || open) {
            if (!first) kept.push_back('#');
            kept.append(segment);
        }
        first = false;
        if (hash == npos) return kept;
        start = hash + 1;
    }
}

// Pass 1 of double-quoted values: only \n and \r are turned into characters.
std::string expand_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        char next = text[++i];
        if (next == 'n') {
            out.push_back('\n');
        } else if (next == 'r') {
            out.push_back('\r');
        } else {
            out.push_back('\\');
            out.push_back(next);
        }
    }
    return out;
}

// Pass 2: drops the backslash of every pair except "\$", which the reference
// step still needs to see.
std::string drop_backslashes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '$') ++i;
        out.push_back(text[i]);
    }
    return out;
}

bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// An occurrence is [\]$[(][{][NAME][}]; braces need not match.
std::string expand_references(std::string_view text, const Result& earlier) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        bool escaped = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '$';
        if (!escaped && text[i] != '$') {
            out.push_back(text[i++]);
            continue;
        }
        i += escaped ? 2 : 1;
        if (i < text.size() && text[i] == '(') ++i;
        if (i < text.size() && text[i] == '{') ++i;
        std::size_t name_start = i;
        while (i < text.size() && is_name_char(text[i])) ++i;
        std::size_t name_end = i;
        if (i < text.size() && text[i] == '}') ++i;

        if (escaped)
            out.append(text.substr(start + 1, i - start - 1));
        else if (name_end > name_start)
            out.append(earlier.value_of(std::string(text.substr(name_start, name_end - name_start))));
        else
            out.append(text.substr(start, i - start));
    }
    return out;
}

std::string decode_value(std::string_view raw, const Result& earlier) {
    std::string_view value = text::trim(raw, " ");
    if (value.size() < 2) return std::string(value);
    std::string_view inner = value.substr(1, value.size() - 2);
    if (value.front() == '\'' && value.back() == '\'') return std::string(inner);
    if (value.front() == '"' && value.back() == '"')
        return expand_references(drop_backslashes(expand_newlines(inner)), earlier);
    return expand_references(value, earlier);
}

std::string decode_key(std::string_view raw) {
    if (raw.starts_with("export")) raw.remove_prefix(6);
    return std::string(text::trim(raw, " "));
}

// False when the line has no separator.
bool parse_line(std::string_view full_line, Result& result) {
    std::string line = strip_comment(full_line);
    std::size_t equals = line.find('=');
    std::size_t colon = line.find(':');
    std::size_t cut = colon != npos && (equals == npos || colon < equals) ? colon : equals;
    if (cut == npos) return false;
    std::string_view text = line;
    std::string key = decode_key(text.substr(0, cut));
    std::string value = decode_value(text.substr(cut + 1), result);
    result.set(std::move(key), std::move(value));
    return true;
}

}  // namespace

ParseOutcome parse(std::string_view file_bytes) {
    ParseOutcome outcome;
    std::vector<std::string_view> lines;
    if (std::size_t bad = split_lines(file_bytes, lines); bad != 0) {
        outcome.failure = Failure::line_too_long;
        outcome.line = bad;
        return outcome;
    }
    Result result;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (is_ignored(lines[n])) continue;
        if (!parse_line(lines[n], result)) {
            outcome.failure = Failure::no_separator;
            outcome.line = n + 1;
            return outcome;
        }
    }
    outcome.entries = result.take();
    return outcome;
}

}  // namespace velq::dotenv
