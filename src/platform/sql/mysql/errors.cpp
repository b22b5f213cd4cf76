/*
 * Formats a handle's last client failure as text, and picks out the error numbers after which
 * MysqlConnection marks itself lost, so that reset() and the usable checks turn it down.
 */
#include "platform/sql/mysql/errors.hpp"

#include <errmsg.h>
#include <mysqld_error.h>

namespace velq::sql::mysql {

std::string last_error(MYSQL* mysql) {
    return "Error " + std::to_string(mysql_errno(mysql)) + ": " + mysql_error(mysql);
}

bool is_connection_lost(MYSQL* mysql) { return is_connection_lost_error(mysql_errno(mysql)); }

bool is_connection_lost_error(unsigned int error) {
    switch (error) {
        case CR_SERVER_GONE_ERROR:
        case CR_SERVER_LOST:
        case CR_SERVER_LOST_EXTENDED:
        case ER_CONNECTION_KILLED:
            return true;
        default:
            return false;
    }
}

}  // namespace velq::sql::mysql
