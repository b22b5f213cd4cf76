#pragma once

#include <functional>

#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"

namespace velq::http {

using Handler = std::function<void(ResponseWriter&, Request&)>;
// A middleware takes the next handler and returns the handler that wraps it.
using Middleware = std::function<Handler(Handler)>;

}  // namespace velq::http
