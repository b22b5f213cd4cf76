#pragma once
// Statement texts as the engine takes them: one statement prepared at a time,
// each run before the next is prepared, each under the locks it needs.

#include <sqlite3.h>

#include <string_view>

#include "platform/sql/error.hpp"
#include "platform/sql/param.hpp"
#include "platform/sql/sqlite/handles.hpp"
#include "platform/sql/sqlite/statement_locks.hpp"

namespace velq::sql::sqlite {

struct Prepared {
    StmtHandle stmt;   // empty when the text held only blanks or comments
    const char* tail;  // where the next statement starts
    bool pragma;       // the statement is a pragma
};

// Prepares the first statement of [text, end) on the connection of `locks`.
Result<Prepared> prepare_first(StatementLocks& locks, const char* text, const char* end);

// Runs every statement of the text in turn, dropping their rows, and stops at
// the first failure.
Status run_statements(StatementLocks& locks, std::string_view text);

// Refuses a text that holds a statement after the first: `rest` to `end` may
// only hold blanks, comments and semicolons.
Status only_statement(StatementLocks& locks, const char* rest, const char* end);

// Binds `params` to the placeholders of `stmt` (null for a text without a
// statement) by index, dropping earlier bindings; an error when their counts differ.
Status bind_params(sqlite3_stmt* stmt, const Params& params);

// The engine's error for a text longer than it can take.
Error too_long();

}  // namespace velq::sql::sqlite
