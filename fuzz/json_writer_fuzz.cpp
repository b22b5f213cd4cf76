// Checks that the JSON writer's output is valid UTF-8 JSON that decodes back to
// the input with each byte outside valid UTF-8 replaced by U+FFFD, and that a
// text written through a ByteWriter gets the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/writer.hpp"
#include "platform/text/utf8.hpp"

namespace {

using velq::json::List;
using velq::json::Map;
using velq::json::Value;

// Aborting is how a broken promise reaches libFuzzer as a crash. Being noreturn, it also lets the
// parser use it as a last branch with no value to return after it.
[[noreturn]] void fail() { std::abort(); }

// Reference decoder, written differently from the writer's: decode first, then
// reject overlong forms, surrogates and values above U+10FFFF.
std::size_t valid_sequence_length(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = b(i);
    if (lead < 0x80) return 1;
    std::size_t length;
    std::uint32_t cp;
    if ((lead & 0xE0) == 0xC0) length = 2, cp = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) length = 3, cp = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) length = 4, cp = lead & 0x07;
    else return 0;
    // Must come before the loop, which would otherwise read past the end on a sequence cut short.
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Indexed by length, so the first two entries are only padding. C0 80 decodes to 0, below the
    // 0x80 that two bytes need, and is refused as overlong.
    static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return length;
}

// Steps one byte after a bad one, so each bad byte gets its own U+FFFD: E2 82 followed by 'A'
// gives two replacements and then 'A'. Valid text comes back unchanged, which check_safe relies
// on.
std::string sanitized(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = valid_sequence_length(s, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, length));
            i += length;
        }
    }
    return out;
}

// A decoded JSON value; objects keep member order so that order can be checked.
struct Node {
    // The default matters: value() and expected() leave `kind` alone for texts.
    enum Kind { text, number, boolean, list, object } kind = text;
    std::string string;
    std::int64_t integer = 0;
    bool flag = false;
    std::vector<Node> elements;
    std::vector<std::pair<std::string, Node>> members;
    // Compares every field, also those the kind does not use, so both sides must leave unused
    // fields at their defaults.
    bool operator==(const Node&) const = default;
};

// A recursive-descent parser that aborts on the first departure from the grammar it knows. It
// skips no white space and has no null or fractions, so the writer's output must be compact and
// hold only the kinds that build() makes.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Node document() {
        Node node = value();
        if (pos_ != text_.size()) fail();
        return node;
    }

    // Bytes from 0x80 up are copied without a check; the callers run check_safe on the whole
    // output first.
    std::string string() {
        expect('"');
        std::string out;
        while (true) {
            if (pos_ >= text_.size()) fail();
            unsigned char c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"') return out;
            if (c < 0x20) fail();  // raw control bytes are not JSON
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            if (pos_ >= text_.size()) fail();
            char e = text_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t cp = hex4();
                    // A high surrogate counts only with a low one right behind it. D83D DE00 gives
                    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        expect('\\');
                        expect('u');
                        std::uint32_t low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) fail();
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        fail();
                    }
                    velq::text::append_utf8(out, static_cast<char32_t>(cp));
                    break;
                }
                default: fail();
            }
        }
    }

private:
    Node value() {
        if (pos_ >= text_.size()) fail();
        char c = text_[pos_];
        Node node;
        if (c == '"') {
            node.string = string();
        } else if (c == '[') {
            node.kind = Node::list;
            ++pos_;
            // The empty list is settled first, so after a comma another value is required: in
            // "[1,]" the ']' reaches integer(), which finds no digits and aborts.
            if (!take(']')) {
                do node.elements.push_back(value());
                while (take(','));
                expect(']');
            }
        } else if (c == '{') {
            node.kind = Node::object;
            ++pos_;
            if (!take('}')) {
                do {
                    // Repeated keys stay separate members. Two different input keys can both
                    // sanitize to U+FFFD, and the comparison needs to see both.
                    std::string key = string();
                    expect(':');
                    node.members.emplace_back(std::move(key), value());
                } while (take(','));
                expect('}');
            }
        } else if (text_.substr(pos_).starts_with("true")) {
            node.kind = Node::boolean, node.flag = true, pos_ += 4;
        } else if (text_.substr(pos_).starts_with("false")) {
            node.kind = Node::boolean, pos_ += 5;
        } else {
            // Anything unrecognised lands here and aborts in integer() unless it starts like a
            // number.
            node.kind = Node::number;
            node.integer = integer();
        }
        return node;
    }

    // Collects the digits unsigned, so that the smallest int64 works: its magnitude
    // 9223372036854775808 does not fit the signed type, but 0 - magnitude has the right bits.
    std::int64_t integer() {
        bool negative = take('-');
        std::size_t start = pos_;
        std::uint64_t magnitude = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
            ++pos_;
        }
        std::size_t digits = pos_ - start;
        // Nineteen digits always fit in 64 unsigned bits. Longer runs may have wrapped in the
        // loop, but they are refused here before the magnitude is used. Leading zeros are not
        // JSON.
        if (digits == 0 || digits > 19 || (digits > 1 && text_[start] == '0')) fail();
        return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    }

    std::uint32_t hex4() {
        std::uint32_t cp = 0;
        for (int k = 0; k < 4; ++k) {
            if (pos_ >= text_.size()) fail();
            char c = text_[pos_++];
            cp <<= 4;
            if (c >= '0' && c <= '9') cp |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') cp |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') cp |= static_cast<std::uint32_t>(c - 'A' + 10);
            else fail();
        }
        return cp;
    }

    // Moves only on a match and is false at the end of the text, so callers can use it to probe
    // for optional characters.
    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail();
    }

    // Not owned: the text must outlive the parser.
    std::string_view text_;
    std::size_t pos_ = 0;
};

// What a value must decode to: texts sanitized, map members in byte order.
Node expected(const Value& value) {
    // Members follow the map's order of the raw keys, and keys are sanitized only afterwards, so
    // the writer must not sort by the replaced text. The last branch takes whatever is left as a
    // Map, which holds for the values build() makes.
    Node node;
    if (value.is<std::string>()) {
        node.string = sanitized(value.as<std::string>());
    } else if (value.is<std::int64_t>()) {
        node.kind = Node::number, node.integer = value.as<std::int64_t>();
    } else if (value.is<bool>()) {
        node.kind = Node::boolean, node.flag = value.as<bool>();
    } else if (value.is<List>()) {
        node.kind = Node::list;
        for (const Value& element : value.as<List>()) node.elements.push_back(expected(element));
    } else {
        node.kind = Node::object;
        for (const auto& [key, element] : value.as<Map>()) node.members.emplace_back(sanitized(key), expected(element));
    }
    return node;
}

// Output that is safe inside HTML and JavaScript: no raw control bytes, no < > &,
// no raw U+2028 or U+2029, and nothing but valid UTF-8.
void check_safe(std::string_view json) {
    if (sanitized(json) != json) fail();
    // The unsigned type is needed: as a signed char, bytes from 0x80 up would be negative and
    // count as control bytes.
    for (unsigned char c : json)
        if (c < 0x20 || c == '<' || c == '>' || c == '&') fail();
    if (json.find("\xE2\x80\xA8") != std::string_view::npos || json.find("\xE2\x80\xA9") != std::string_view::npos)
        fail();
}

// Builds a nested value from the input: 0x00 starts a new key, 0x01 opens a list
// of the following texts, other bytes go into texts; a few bytes give integers.
Value build(std::string_view data) {
    // Pieces alternate between key and value, whichever of the two separators ends them. "k",
    // 0x00, "#A" gives the key "k" with the integer 35 * 131 + 65 = 4650.
    Map map;
    List list;
    std::string key;
    std::size_t start = 0;
    int field = 0;
    // Runs one step past the last byte so that the final piece is closed too; the size test comes
    // first and keeps data[i] in range.
    for (std::size_t i = 0; i <= data.size(); ++i) {
        if (i < data.size() && data[i] != '\0' && data[i] != '\x01') continue;
        std::string_view piece = data.substr(start, i - start);
        if (field % 2 == 0) {
            key = std::string(piece);
        } else if (!piece.empty() && piece.front() == '#') {
            // Wraps around on long pieces: any 64-bit pattern is a fine integer here.
            std::uint64_t number = 0;
            for (char c : piece) number = number * 131 + static_cast<unsigned char>(c);
            map[key] = Value(static_cast<std::int64_t>(number));
        } else {
            map[key] = Value(piece);
            list.emplace_back(piece);
        }
        // Stores the texts gathered since the previous 0x01 under the current key, then empties
        // the list for the next group. Integers are never gathered.
        if (i < data.size() && data[i] == '\x01') map[key + "[]"] = Value(list), list.clear();
        ++field;
        start = i + 1;
    }
    // Set last, so it replaces an input key of the same name. Every document thus has a nested
    // map, with the texts left over and a boolean that depends on the input's length.
    map["nested"] = Value(Map{{"list", Value(std::move(list))}, {"flag", Value(data.size() % 2 == 0)}});
    return Value(std::move(map));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // The existing content shows that write_string appends and leaves what was there alone.
    std::string out = "prefix";
    velq::json::write_string(out, input);
    if (!std::string_view(out).starts_with("prefix")) fail();
    std::string_view json = std::string_view(out).substr(6);
    check_safe(json);
    Node text = Parser(json).document();
    if (text.kind != Node::text || text.string != sanitized(input)) fail();

    // The reply's rows write texts through a cursor: the same bytes.
    std::string written = "prefix";
    velq::json::ByteWriter writer;
    writer.start(written);
    velq::json::write_string(writer, input);
    // The string is compared only after the writer has been stopped.
    writer.stop();
    if (written != out) fail();

    Value value = build(input);
    std::string document = velq::json::to_json(value);
    check_safe(document);
    // Equality covers member order as well as content, so a writer that emits map keys in another
    // order fails here.
    if (!(Parser(document).document() == expected(value))) fail();
    return 0;
}
