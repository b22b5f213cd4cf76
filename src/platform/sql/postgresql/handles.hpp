/*
 * Ties libpq objects to unique_ptr, so each is released by its own libpq call.
 */
#pragma once
// Owning handles for libpq objects.

#include <libpq-fe.h>

#include <memory>

namespace velq::sql::postgresql {

// A connection whose attempt failed must be finished too.
struct ConnCloser {
    void operator()(PGconn* conn) const noexcept { PQfinish(conn); }
};
struct ResultClearer {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};

using ConnHandle = std::unique_ptr<PGconn, ConnCloser>;
using ResultHandle = std::unique_ptr<PGresult, ResultClearer>;

}  // namespace velq::sql::postgresql
