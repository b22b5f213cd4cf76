#pragma once
// Reader of .env files: "KEY=value" lines with quoting, "#" comments and
// "$NAME" references to keys given on earlier lines of the same file.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velq::dotenv {

// Keys in order of first appearance; a repeated key replaces the value in place.
using Entries = std::vector<std::pair<std::string, std::string>>;

enum class Failure {
    line_too_long,  // more than 65,535 bytes before a line feed
    no_separator,   // neither "=" nor ":" left after comment removal
};

struct ParseOutcome {
    Entries entries;                 // empty on failure
    std::optional<Failure> failure;
    std::size_t line = 0;            // 1-based number of the offending line
    bool ok() const { return !failure.has_value(); }
};

// Pure: never consults the process environment.
ParseOutcome parse(std::string_view file_bytes);

// Reads and parses the file, then sets each key that the process environment
// does not hold yet (an empty value counts as held). Nothing is set unless the
// whole file parsed; variables the platform refuses (empty key...) are skipped.
[[nodiscard]] bool load(const std::string& path);

}  // namespace velq::dotenv
