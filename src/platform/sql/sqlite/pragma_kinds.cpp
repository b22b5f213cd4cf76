#include "platform/sql/sqlite/pragma_kinds.hpp"

#include <algorithm>
#include <array>

#include "platform/text/ascii.hpp"

namespace velq::sql::sqlite {

namespace {

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [name](std::string_view known) { return text::iequals(known, name); });
}

}  // namespace

// A name that can touch the file or its locking, such as journal_mode, must stay out: connect()
// would run it without the exclusive lock.
bool sets_only_the_connection(std::string_view name) {
    // The size must equal the number of names: spare elements would be empty views, which match an
    // empty name.
    static constexpr std::array<std::string_view, 14> names = {
        "busy_timeout", "foreign_keys",   "synchronous",        "cache_size",        "temp_store",
        "cache_spill",  "mmap_size",      "recursive_triggers", "defer_foreign_keys", "query_only",
        "trusted_schema", "automatic_index", "case_sensitive_like", "ignore_check_constraints"};
    return one_of(names, name);
}

bool reads_only_the_schema(std::string_view name) {
    static constexpr std::array<std::string_view, 9> names = {
        "table_info", "table_xinfo", "table_list",       "index_list",   "index_info",
        "index_xinfo", "foreign_key_list", "database_list", "collation_list"};
    return one_of(names, name);
}

}  // namespace velq::sql::sqlite
