/*
 * Picks a handler for each request and wraps that choice in middleware. Patterns are compiled into
 * segments at registration; a request's path is compared with the bindings in the order they were
 * added, then with the mount prefixes. Calling the entry handler runs the middleware around
 * resolve() and the picked handler. A mount answers through its sub-router's entry, so that
 * router's middleware runs too.
 */
#include "platform/http/router.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "platform/text/pieces.hpp"

namespace velq::http {
namespace {

// resolve() returns a reference, so the router's own replies must be Handler objects that outlive
// the call.
const Handler not_found_handler = &Router::not_found;
const Handler method_not_allowed_handler = &Router::method_not_allowed;

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// One segment of a pattern: literal text, or a parameter that takes any non-empty
// segment ("{name}"), or any non-empty segment without a line feed ("{name:.*}",
// since "." does not match a line feed).
struct Segment {
    std::string literal;
    bool parameter = false;
    bool any = false;

    bool matches(std::string_view text) const {
        if (!parameter) return text == literal;
        if (text.empty()) return false;
        return !any || text.find('\n') == std::string_view::npos;
    }
};

std::vector<std::string_view> split_segments(std::string_view path) {
    // "/a/b" -> {"a", "b"}; "/" -> {""}; "//" -> {"", ""}
    std::vector<std::string_view> parts;
    text::for_each_piece(path.substr(1), '/', [&](std::string_view part) { parts.push_back(part); });
    return parts;
}

std::vector<Segment> compile_pattern(std::string_view pattern) {
    std::vector<Segment> segments;
    for (std::string_view part : split_segments(pattern)) {
        Segment segment;
        if (part.size() >= 2 && part.front() == '{' && part.back() == '}') {
            std::string_view inner = part.substr(1, part.size() - 2);
            std::size_t colon = inner.find(':');
            segment.parameter = true;
            if (colon != std::string_view::npos) {
                if (inner.substr(colon + 1) != ".*")
                    throw std::invalid_argument("unsupported path parameter expression: " + std::string(part));
                segment.any = true;
            }
        } else {
            segment.literal.assign(part);
        }
        segments.push_back(std::move(segment));
    }
    return segments;
}

}  // namespace

struct Router::Binding {
    std::string method;
    std::vector<Segment> segments;
    Handler handler;

    // Walks the path in place, one segment at a time. For the pattern "/a/{x}", "/a/b" matches,
    // "/a" fails at the first segment because no slash follows, and "/a/b/" fails at the last
    // because one does.
    bool path_matches(std::string_view path) const {
        if (!path.starts_with('/')) return false;
        path.remove_prefix(1);
        for (std::size_t i = 0; i < segments.size(); ++i) {
            std::size_t slash = path.find('/');
            bool last = i + 1 == segments.size();
            if ((slash == std::string_view::npos) != last) return false;  // more or fewer segments
            if (!segments[i].matches(path.substr(0, slash))) return false;
            if (!last) path.remove_prefix(slash + 1);
        }
        return true;
    }
};

struct Router::Mount {
    std::string prefix;
    std::vector<std::string> methods;
    std::shared_ptr<Router> router;
};

Router::Router() { rebuild_entry(); }
Router::~Router() = default;

void Router::restrict_methods(std::vector<std::string> methods) { allowed_methods_ = std::move(methods); }

void Router::use(Middleware middleware) {
    middleware_.push_back(std::move(middleware));
    rebuild_entry();
}

void Router::handle(std::string method, std::string pattern, Handler handler) {
    bindings_.push_back(Binding{std::move(method), compile_pattern(pattern), std::move(handler)});
}

void Router::mount(std::string prefix, std::vector<std::string> methods, std::shared_ptr<Router> sub) {
    mounts_.push_back(Mount{std::move(prefix), std::move(methods), std::move(sub)});
}

void Router::rebuild_entry() {
    // The route is looked up per request, so bindings and mounts added later still count. The
    // lambda holds this, so the router must outlive every use of its entry.
    Handler chain = [this](ResponseWriter& writer, Request& request) {
        resolve(request)(writer, request);
    };
    // Wrapping from last to first leaves the first added outermost. Each use() rebuilds the whole
    // chain, so earlier middleware is applied again and must tolerate that.
    for (auto it = middleware_.rbegin(); it != middleware_.rend(); ++it) chain = (*it)(std::move(chain));
    entry_ = std::move(chain);
}

// The result refers into this router or a sub-router; a later handle() may move the bindings and
// leave it dangling.
const Handler& Router::resolve(const Request& request) const {
    if (!allowed_methods_.empty() && !contains(allowed_methods_, request.method)) return method_not_allowed_handler;

    // A path match with the wrong method does not end the search, since a later binding or mount
    // may accept it. If none does, this flag turns the 404 into a 405.
    bool path_matched = false;
    for (const Binding& binding : bindings_) {
        if (!binding.path_matches(request.path)) continue;
        if (binding.method == request.method) return binding.handler;
        path_matched = true;
    }
    for (const Mount& mount : mounts_) {
        if (!request.path.starts_with(mount.prefix)) continue;
        // The sub-router sees the whole path, prefix included. The first mount that takes the
        // method is final, even if its router then replies 404.
        if (contains(mount.methods, request.method)) return mount.router->entry();
        path_matched = true;
    }
    return path_matched ? method_not_allowed_handler : not_found_handler;
}

void Router::not_found(ResponseWriter& writer, Request&) {
    writer.tags.route = "not_found";
    writer.set_header("Content-Type", "text/plain; charset=utf-8");
    writer.set_header("X-Content-Type-Options", "nosniff");
    writer.set_status(404);
    writer.write("404 page not found\n");
}

void Router::method_not_allowed(ResponseWriter& writer, Request&) {
    writer.tags.route = "method_not_allowed";
    writer.set_status(405);
}

}  // namespace velq::http
