#include "platform/json/writer.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/hex.hpp"
#include "platform/text/utf8.hpp"

namespace velq::json {
namespace {

// What a byte needs on its own: nothing, an ASCII escape, or a UTF-8 check.
enum class ByteKind : std::uint8_t { plain, escape, non_ascii };

// A size of 0 means the byte has no escape; make_table() derives the byte's kind from that.
struct Escape {
    std::array<char, 6> text{};
    std::uint8_t size = 0;
};

// Escapes are kept for the 128 ASCII bytes only, so the escape array may be indexed only when the
// kind is ByteKind::escape.
struct ByteTable {
    std::array<ByteKind, 256> kind{};
    std::array<Escape, 128> escape{};
};

constexpr Escape short_escape(char c) { return Escape{{'\\', c}, 2}; }

// Two hex digits are enough because the callers pass ASCII bytes: "<" is 0x3C, which picks the
// digits at 3 and 12.
constexpr Escape unicode_escape(unsigned byte) {
    return Escape{{'\\', 'u', '0', '0', text::hex_lower[byte >> 4], text::hex_lower[byte & 0xF]}, 6};
}

constexpr ByteTable make_table() {
    ByteTable table;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (byte >= 0x80) {
            table.kind[byte] = ByteKind::non_ascii;
            continue;
        }
        Escape escape;
        switch (byte) {
            case '"': escape = short_escape('"'); break;
            case '\\': escape = short_escape('\\'); break;
            case '\n': escape = short_escape('n'); break;
            case '\r': escape = short_escape('r'); break;
            case '\t': escape = short_escape('t'); break;
            // Escaped so that a reply is safe to embed in HTML.
            case '<': case '>': case '&': escape = unicode_escape(byte); break;
            default:
                if (byte < 0x20) escape = unicode_escape(byte);
        }
        table.kind[byte] = escape.size ? ByteKind::escape : ByteKind::plain;
        table.escape[byte] = escape;
    }
    return table;
}

constexpr ByteTable table = make_table();

// True when one of eight bytes needs a closer look: a byte from 0x80 up, a control
// byte, a double quote, a backslash, "&", "<" or ">". Plain runs are skipped a word at a time.
bool word_needs_care(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t high = 0x8080808080808080;
    auto has_zero_byte = [](std::uint64_t v) { return (v - ones) & ~v & high; };
    std::uint64_t flagged = (word & high) | ((word - ones * 0x20) & ~word & high) |
                            has_zero_byte(word ^ (ones * '"')) | has_zero_byte(word ^ (ones * '\\')) |
                            has_zero_byte(word ^ (ones * '&')) |
                            has_zero_byte((word | (ones * 0x02)) ^ (ones * '>'));  // "<" or ">"
    return flagged != 0;
}

#if defined(__SSE2__)
// The same question of sixteen bytes at once.
bool block_needs_care(__m128i block) {
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('&')),
                     _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'))));  // "<" or ">"
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(block, _mm_set1_epi8(0x1f)), _mm_set1_epi8(0x1f));
    // A byte from 0x80 up has its top bit set, as every flag has.
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(special, control), block)) != 0;
}

__m128i load_block(const unsigned char* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }

// Eight to sixteen bytes as one block: the first eight and the last eight.
__m128i load_short_block(const unsigned char* bytes, std::size_t size) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + size - 8)));
}
#endif

template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

// How many leading bytes of the text need no care (at least), a word (or with
// SSE2 sixteen bytes) at a time; the last few bytes are the last word read again,
// and a text shorter than a word is read as one word.
std::size_t plain_prefix(const unsigned char* bytes, std::size_t size) {
    std::uint64_t word;
    if (size < 8) {
        // A short text is looked at in one word: its bytes, some of them twice.
        if (size >= 4) {
            std::uint32_t head;
            std::uint32_t tail;
            std::memcpy(&head, bytes, 4);
            std::memcpy(&tail, bytes + size - 4, 4);
            word = head | static_cast<std::uint64_t>(tail) << 32;
        } else {
            word = 0x2020202020202020;  // spaces need no care
            for (std::size_t i = 0; i < size; ++i) word = word << 8 | bytes[i];
        }
        if (!word_needs_care(word)) return size;
        std::size_t i = 0;
        while (i < size && table.kind[bytes[i]] == ByteKind::plain) ++i;
        return i;
    }
#if defined(__SSE2__)
    if (size <= 16) return block_needs_care(load_short_block(bytes, size)) ? 0 : size;
    std::size_t i = 0;
    for (; size - i >= 16; i += 16) {
        if (block_needs_care(load_block(bytes + i))) return i;
    }
    if (i == size) return i;
    return block_needs_care(load_block(bytes + size - 16)) ? i : size;
#else
    std::size_t i = 0;
    for (; size - i >= 8; i += 8) {
        std::memcpy(&word, bytes + i, sizeof word);
        if (word_needs_care(word)) return i;
    }
    if (i == size) return i;
    std::memcpy(&word, bytes + size - 8, sizeof word);
    return word_needs_care(word) ? i : size;
#endif
}

// The text from its first byte that needs care (`i`) on; `out` has the opening
// quote and the plain bytes before `i` are not written yet.
template <class Out>
void write_escaped(Out& out, std::string_view text, std::size_t i) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t run = 0;  // start of the bytes not yet copied
    while (i < size) {
        while (size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            if (word_needs_care(word)) break;
            i += 8;
        }
        if (i == size) break;
        unsigned char byte = bytes[i];
        ByteKind kind = table.kind[byte];
        if (kind == ByteKind::plain) {
            ++i;
            continue;
        }
        if (kind == ByteKind::escape) {
            const Escape& escape = table.escape[byte];
            out.append(text.data() + run, i - run);
            out.append(escape.text.data(), escape.size);
            run = ++i;
            continue;
        }
        std::size_t length = text::utf8_length(bytes + i, size - i);
        if (length == 0) {
            out.append(text.data() + run, i - run);
            out.append("\\ufffd", 6);
            run = ++i;
        } else if (length == 3 && byte == 0xE2 && bytes[i + 1] == 0x80 && (bytes[i + 2] & 0xFE) == 0xA8) {
            // U+2028 and U+2029 end lines in JavaScript.
            out.append(text.data() + run, i - run);
            out.append(bytes[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
            run = i += 3;
        } else {
            i += length;  // valid UTF-8 stays in the run
        }
    }
    out.append(text.data() + run, size - run);
    out.push_back('"');
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
    const std::size_t i = plain_prefix(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    if (i == text.size()) {
        // Most texts: copied in one go.
        out.push_back('"');
        out.append(text.data(), text.size());
        out.push_back('"');
        return;
    }
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    write_escaped(out, text, i);
}

void write_string(ByteWriter& out, std::string_view text) {
    const std::size_t size = text.size();
    const std::size_t i = plain_prefix(reinterpret_cast<const unsigned char*>(text.data()), size);
    if (i == size) return out.append_quoted(text);
    out.room(size + 2);
    out.push_back('"');
    write_escaped(out, text, i);
}

void write_integer(std::string& out, std::int64_t number) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

void write(std::string& out, const Value& value) {
    std::visit(Overloaded{
                   [&](const std::string& text) { write_string(out, text); },
                   [&](std::int64_t number) { write_integer(out, number); },
                   [&](bool flag) { out.append(flag ? "true" : "false"); },
                   [&](const List& list) {
                       out.push_back('[');
                       bool first = true;
                       for (const Value& element : list) {
                           if (!first) out.push_back(',');
                           first = false;
                           write(out, element);
                       }
                       out.push_back(']');
                   },
                   [&](const Map& map) {
                       out.push_back('{');
                       bool first = true;
                       // The map iterates in byte order of its keys, so equal maps give identical
                       // text.
                       for (const auto& [key, element] : map) {
                           if (!first) out.push_back(',');
                           first = false;
                           write_string(out, key);
                           out.push_back(':');
                           write(out, element);
                       }
                       out.push_back('}');
                   },
               },
               value.storage());
}

// Walks the whole value, so it costs a pass of its own. Escapes aren't counted, and one byte can
// grow to six, so the output may exceed the result.
std::size_t estimated_size(const Value& value) {
    return std::visit(Overloaded{
                          [](const std::string& text) { return text.size() + 2; },
                          [](std::int64_t) -> std::size_t { return 20; },
                          [](bool) -> std::size_t { return 5; },
                          [](const List& list) {
                              std::size_t size = 2;
                              // The extra 1 is a comma, counted for the last element too:
                              // [true,false] is estimated at 14 and takes 12.
                              for (const Value& element : list) size += estimated_size(element) + 1;
                              return size;
                          },
                          [](const Map& map) {
                              std::size_t size = 2;
                              // The 4 covers the key's two quotes, the colon and a comma.
                              for (const auto& [key, element] : map) size += key.size() + 4 + estimated_size(element);
                              return size;
                          },
                      },
                      value.storage());
}

std::string to_json(const Value& value) {
    std::string out;
    write(out, value);
    return out;
}

}  // namespace velq::json
