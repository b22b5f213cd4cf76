#include "platform/sql/mysql/results.hpp"

#include "platform/sql/mysql/handles.hpp"

namespace velq::sql::mysql {

bool drop_result(MYSQL* mysql) {
    if (ResultHandle result{mysql_use_result(mysql)}) {
        while (mysql_fetch_row(result.get())) {
        }
        return mysql_errno(mysql) == 0;
    }
    // No result set: either the statement returns none, or reading it failed.
    return mysql_field_count(mysql) == 0;
}

bool skip_results(MYSQL* mysql) {
    for (;;) {
        const int more = mysql_next_result(mysql);
        if (more < 0) return true;
        if (more > 0) return false;  // a later statement failed; nothing follows it
        if (!drop_result(mysql)) return false;
    }
}

void drain_results(MYSQL* mysql) {
    while (mysql_next_result(mysql) == 0) {
        ResultHandle ignored{mysql_use_result(mysql)};
    }
}

}  // namespace velq::sql::mysql
