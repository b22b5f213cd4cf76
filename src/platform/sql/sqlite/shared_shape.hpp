#pragma once
// Texts that differ only in the values they compare or insert share one
// prepared statement: "SELECT * FROM items WHERE id = 5" is prepared as
// "... WHERE id = ?" with 5 bound, so the next id finds it in the statement
// cache. Preparing costs more than running such a lookup or insert.
//
// Only where a bound value and the literal are the same to the engine: whole
// numbers of at most 18 digits and strings in single quotes, in the WHERE clause
// of a single SELECT right after `=` or `==` and outside brackets (a result
// column is named by its text, and ORDER BY 1 names a column), and in the rows
// of a single INSERT INTO ... VALUES with nothing after them. Neither a literal
// nor a bound value has an affinity, so comparisons and stored values convert
// alike, and the engine prepares a statement again when a bound value it
// planned with (a partial index, LIKE) changes.

#include <optional>
#include <string>
#include <string_view>

#include "platform/sql/param.hpp"

namespace velq::sql::sqlite {

struct SharedShape {
    std::string text;  // the text with `?` for each value taken out
    Params values;     // those values, in order
};

// The shared shape of `text`; nothing when the text is not such a statement,
// has placeholders of its own, or has no value to take out.
std::optional<SharedShape> shared_shape(std::string_view text);

// Whether `text` is one INSERT, REPLACE, UPDATE or DELETE and nothing after it
// but blanks, a semicolon and comments: one statement that changes rows and
// leaves the session as it was.
bool is_single_change(std::string_view text);

}  // namespace velq::sql::sqlite
