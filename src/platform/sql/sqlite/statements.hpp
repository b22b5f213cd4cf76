#pragma once
// Statement texts as the engine takes them: one statement prepared at a time,
// each run before the next is prepared.

#include <sqlite3.h>

#include <string_view>

#include "platform/sql/error.hpp"
#include "platform/sql/sqlite/handles.hpp"

namespace velq::sql::sqlite {

struct Prepared {
    StmtHandle stmt;   // empty when the text held only blanks or comments
    const char* tail;  // where the next statement starts
};

// Prepares the first statement of [text, end).
Result<Prepared> prepare_first(sqlite3* db, const char* text, const char* end);

// Runs every statement of the text in turn, dropping their rows, and stops at
// the first failure.
Status run_statements(sqlite3* db, std::string_view text);

// The engine's error for a text longer than it can take.
Error too_long();

}  // namespace velq::sql::sqlite
