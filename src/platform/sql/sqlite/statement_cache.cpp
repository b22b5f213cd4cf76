/*
 * Keeps idle prepared statements by their exact text, lending each to one user at a time: take()
 * moves it out, so a second take() of that text finds nothing unless put() has returned one.
 */
#include "platform/sql/sqlite/statement_cache.hpp"

#include <cstddef>
#include <utility>

namespace velq::sql::sqlite {

std::size_t StatementCache::position(std::string_view text) const {
    // The most recently kept first.
    for (std::size_t at = entries_.size(); at-- > 0;) {
        if (entries_[at].text == text) return at;
    }
    return entries_.size();
}

FirstStatement StatementCache::take(std::string_view text) {
    const std::size_t at = position(text);
    if (at == entries_.size()) return {};
    FirstStatement first = std::move(entries_[at].first);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    return first;
}

bool StatementCache::holds(std::string_view text) const { return position(text) != entries_.size(); }

void StatementCache::put(std::string text, FirstStatement first) {
    if (!first.stmt || text.size() > max_text_size) return;
    // With 8 kept, a ninth erases index 0. Nothing looks for duplicates, so one text can fill two
    // entries.
    if (entries_.size() >= max_entries) entries_.erase(entries_.begin());
    entries_.push_back(Entry{std::move(text), std::move(first)});
}

}  // namespace velq::sql::sqlite
