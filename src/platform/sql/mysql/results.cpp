/*
 * Opens and frees each further result until none follows or one fails; freeing reads its rows
 * away.
 */
#include "platform/sql/mysql/results.hpp"

#include "platform/sql/mysql/handles.hpp"

namespace velq::sql::mysql {

void drain_results(MYSQL* mysql) {
    while (mysql_next_result(mysql) == 0) {
        ResultHandle ignored{mysql_use_result(mysql)};
    }
}

}  // namespace velq::sql::mysql
