/*
 * Handlers whose replies need no database. Each tags the reply with its route, the label the
 * request metrics count it under.
 */
#include "api/response.hpp"
#include "app/routes/routes.hpp"
#include "config/settings.hpp"

namespace velq::routes {

// Looks at neither the request nor the database: it shows that the process answers, while /ready
// tells whether the database does.
void healthCheckAction(http::ResponseWriter& writer, http::Request&) {
    writer.tags.route = "health";
    writer.set_header("Content-Type", "application/json");
    writer.set_status(200);
    writer.write(R"({"alive": true})");
}

void homeAction(http::ResponseWriter& writer, http::Request& request) {
    writer.tags.route = "home";
    json::Map data;
    data.emplace("app_name", json::Value(config::AppName));
    data.emplace("app_version", json::Value(config::AppVersion));
    std::string message = std::string(config::AppName) + " API Works";
    api::Respond(writer, request, "success", message, json::Value(std::move(data)));
}

void pageNotFound(http::ResponseWriter& writer, http::Request& request) {
    writer.tags.route = "not_found";
    writer.set_status(404);
    api::Respond(writer, request, "error", "Action not found", json::Value(json::Map{}));
}

}  // namespace velq::routes
