#pragma once
// What a pragma acts on, by its name (any case), as the locks of a statement
// (statement_locks.hpp) and a new connection's configured pragmas need to know.

#include <string_view>

namespace velq::sql::sqlite {

// Sets, or without a value reads, something of the connection alone: cache_size,
// foreign_keys, busy_timeout ... Nothing of the file or its locking changes.
bool sets_only_the_connection(std::string_view name);

// Only reads the schema, as a SELECT of it would: table_info, index_list ...
bool reads_only_the_schema(std::string_view name);

}  // namespace velq::sql::sqlite
