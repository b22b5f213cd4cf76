#pragma once
// Texts that differ only in the whole numbers they compare with `=` share one
// prepared statement: "SELECT * FROM items WHERE id = 5" is prepared as
// "... WHERE id = ?" with 5 bound, so the next id finds it in the statement
// cache. Preparing costs more than running such a lookup.
//
// Only where a bound value and the literal are the same to the engine: in the
// WHERE clause of a single SELECT, outside brackets (a result column is named by
// its text, and ORDER BY 1 names a column), a run of at most 18 digits right
// after `=` or `==`. Neither a literal nor a bound value has an affinity, so
// comparisons convert alike, and the engine prepares a statement again when a
// bound value it planned with (a partial index, LIKE) changes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velq::sql::sqlite {

struct SharedShape {
    std::string text;                  // the text with `?` for each number taken out
    std::vector<std::int64_t> values;  // those numbers, in order
};

// The shared shape of `text`; nothing when the text is not such a SELECT, has
// placeholders of its own, or compares no number that way.
std::optional<SharedShape> shared_shape(std::string_view text);

}  // namespace velq::sql::sqlite
