#pragma once
// Parameters as libpq takes them for PQsendQueryParams: each as text, with the
// type the server would give the same value written inline as a literal.

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "platform/sql/error.hpp"
#include "platform/sql/param.hpp"

namespace velq::sql::postgresql {

struct BoundParams {
    std::vector<std::string> texts;
    std::vector<const char*> values;  // null for NULL
    std::vector<Oid> types;           // 0 lets the server infer the type
};

// The parameters in libpq's form; an error for a text the protocol cannot carry.
Result<BoundParams> bind_params(const Params& params);

}  // namespace velq::sql::postgresql
