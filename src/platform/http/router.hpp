#pragma once
// A small request router: handlers bound to a method and a path pattern, sub-routers
// mounted at a prefix, middleware that runs before a router resolves the route, and
// the router's own 404 and 405 replies.
//
// Patterns are literal paths ("/query") or hold a named parameter that takes one
// whole path segment ("/{catchall:.*}"); a literal binding is tried before a mount.

#include <memory>
#include <string>
#include <vector>

#include "platform/http/handler.hpp"

namespace velq::http {

class Router {
public:
    Router();
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // Methods outside this list get 405 before any path is looked at.
    void restrict_methods(std::vector<std::string> methods);
    // Middleware runs, in the order added, before this router resolves the route.
    void use(Middleware middleware);
    void handle(std::string method, std::string pattern, Handler handler);
    void mount(std::string prefix, std::vector<std::string> methods, std::shared_ptr<Router> sub);

    // The handler this router picks for the request (possibly one of its own replies).
    const Handler& resolve(const Request& request) const;
    // This router as one handler: middleware, then resolution, then the picked handler.
    const Handler& entry() const { return entry_; }

    static void not_found(ResponseWriter& writer, Request& request);
    static void method_not_allowed(ResponseWriter& writer, Request& request);

private:
    struct Binding;
    struct Mount;
    void rebuild_entry();

    std::vector<std::string> allowed_methods_;
    std::vector<Middleware> middleware_;
    std::vector<Binding> bindings_;
    std::vector<Mount> mounts_;
    Handler entry_;
};

}  // namespace velq::http
