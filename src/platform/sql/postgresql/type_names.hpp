#pragma once

#include <string_view>

namespace velq::sql::postgresql {

// Upper-case name of a built-in type ("INT4", "_INT4", "TIMESTAMPTZ"); empty for
// an OID outside the built-in table, such as an enum.
std::string_view type_name(unsigned int oid);

}  // namespace velq::sql::postgresql
