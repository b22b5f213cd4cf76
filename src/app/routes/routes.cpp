#include "app/routes/routes.hpp"

#include "app/middleware/authentication.hpp"
#include "app/middleware/cors.hpp"
#include "config/settings.hpp"

namespace velq::routes {

std::unique_ptr<http::Router> Routes() {
    static const std::vector<std::string> known_methods = {"CONNECT", "DELETE", "GET",  "HEAD", "OPTIONS",
                                                           "PATCH",   "POST",   "PUT", "TRACE"};
    auto router = std::make_unique<http::Router>();
    router->restrict_methods(known_methods);
    // Preflights are answered before the method check and the key check.
    if (!config::CorsOrigins.empty()) router->use(middleware::CorsMiddleware);

    auto api = std::make_shared<http::Router>();
    api->use(middleware::AuthenticationMiddleware);
    for (const char* method : {"GET", "POST"}) {
        api->handle(method, "/", homeAction);
        api->handle(method, "/query", queryAction);
        api->handle(method, "/{catchall:.*}", pageNotFound);
    }
    // The key check and every reply without a statement run on the network threads;
    // queryAction hands its statement to the worker pool.
    router->mount("/", known_methods, api);

    router->handle("GET", "/health", healthCheckAction);
    router->handle("POST", "/health", healthCheckAction);
    return router;
}

}  // namespace velq::routes
