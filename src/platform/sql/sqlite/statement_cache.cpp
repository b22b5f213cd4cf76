#include "platform/sql/sqlite/statement_cache.hpp"

#include <iterator>
#include <utility>

namespace velq::sql::sqlite {

FirstStatement StatementCache::take(std::string_view text) {
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        if (entry->text != text) continue;
        FirstStatement first = std::move(entry->first);
        entries_.erase(std::next(entry).base());
        return first;
    }
    return {};
}

bool StatementCache::holds(std::string_view text) const {
    for (const Entry& entry : entries_)
        if (entry.text == text) return true;
    return false;
}

void StatementCache::put(std::string text, FirstStatement first) {
    if (!first.stmt || text.size() > max_text_size) return;
    if (entries_.size() >= max_entries) entries_.erase(entries_.begin());
    entries_.push_back(Entry{std::move(text), std::move(first)});
}

}  // namespace velq::sql::sqlite
