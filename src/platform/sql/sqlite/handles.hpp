#pragma once
// Owning handles for the engine's connection and statement objects.

#include <sqlite3.h>

#include <memory>

namespace velq::sql::sqlite {

struct CloseDb {
    // close_v2 defers the close until every statement of the handle is finalized.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

struct FinalizeStmt {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

using DbHandle = std::unique_ptr<sqlite3, CloseDb>;
using StmtHandle = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

}  // namespace velq::sql::sqlite
