#pragma once
// Prepared statements kept for reuse by the text they came from: preparing even
// "SELECT 1" costs more than running it. The engine prepares a kept statement
// again by itself when the schema has changed since.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/sqlite/handles.hpp"

namespace velq::sql::sqlite {

// The prepared first statement of a text, and where the rest of the text starts.
struct FirstStatement {
    StmtHandle stmt;
    std::size_t rest_at = 0;
    bool pragma = false;  // the statement is a pragma (statement_locks.hpp)
};

class StatementCache {
public:
    // Longer texts are rarely sent twice and would hold their memory.
    static constexpr std::size_t max_text_size = 4096;
    static constexpr std::size_t max_entries = 8;

    // The statement prepared from `text`, taken out of the cache; empty when none is kept.
    FirstStatement take(std::string_view text);
    // A statement prepared from `text` is kept.
    bool holds(std::string_view text) const;
    // Keeps a reset statement for its text, dropping the least recently used beyond the limit.
    void put(std::string text, FirstStatement first);

private:
    struct Entry {
        std::string text;
        FirstStatement first;
    };
    // Where the entry for `text` is; entries_.size() when there is none.
    std::size_t position(std::string_view text) const;

    std::vector<Entry> entries_;  // least recently used first
};

}  // namespace velq::sql::sqlite
