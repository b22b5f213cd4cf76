#pragma once
// A Connector/C handle set up as every connection of ours is.

#include <optional>
#include <string>

#include "platform/sql/mysql/handles.hpp"

namespace velq::sql::mysql {

// The port of a login, or nothing when it is not a number from 0 to 65535.
std::optional<unsigned int> parse_port(const std::string& text);

// Null for an empty setting: the client's default.
inline const char* or_null(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Whether the handle's connect and statements are driven in steps (the *_start and
// *_cont calls) or wait in each call.
enum class Calls { in_steps, waiting };

// Null when out of memory.
MysqlHandle new_handle(Calls calls);

}  // namespace velq::sql::mysql
