#include "platform/http/server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/thread_pool.hpp>
#include <csignal>
#include <deque>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/http/connection_registry.hpp"
#include "platform/http/heap_trim.hpp"
#include "platform/http/network_threads.hpp"
#include "platform/http/session.hpp"
#include "platform/http/worker_threads.hpp"
#include "platform/log/logger.hpp"

namespace velq::http {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

struct ListenError {
    std::string text;
};

bool is_port(std::string_view port) {
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

// The listen address is host and port joined by ":"; it is split again the way a
// host:port text is read, so an IPv6 host must come in brackets.
std::variant<tcp::endpoint, ListenError> resolve_address(net::io_context& io, const std::string& host_text,
                                                         const std::string& port_text) {
    std::string address = host_text + ":" + port_text;
    auto error = [&](const std::string& why) { return ListenError{"listen tcp: address " + address + ": " + why}; };
    std::size_t colon = address.rfind(':');
    std::string host = address.substr(0, colon);
    std::string port = address.substr(colon + 1);
    if (host.starts_with('[')) {
        if (!host.ends_with(']')) return error("missing ']' in address");
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return error("too many colons in address");
    }
    if (!is_port(port)) return error("invalid port");

    boost::system::error_code ec;
    tcp::resolver resolver(io);
    auto results = resolver.resolve(host, port, tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || results.empty()) return ListenError{"listen tcp: lookup " + host + ": " + (ec ? ec.message() : "no such host")};
    std::optional<tcp::endpoint> chosen;
    for (const auto& entry : results) {
        if (entry.endpoint().address().is_v4()) {
            chosen = entry.endpoint();
            break;
        }
    }
    return chosen.value_or(results.begin()->endpoint());
}

// An acceptor bound to the endpoint, not yet listening.
std::variant<tcp::acceptor, ListenError> bind_acceptor(net::io_context& io, const tcp::endpoint& where,
                                                       const std::string& address) {
    tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    acceptor.open(where.protocol(), ec);
    if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(where, ec);
    if (ec) return ListenError{"listen tcp " + address + ": bind: " + ec.message()};
    return acceptor;
}

std::optional<std::string> listen(tcp::acceptor& acceptor, const std::string& address) {
    boost::system::error_code ec;
    acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return "listen tcp " + address + ": listen: " + ec.message();
    return std::nullopt;
}

// Accepts on the first network thread and hands each connection to the next
// thread in turn; a connection then stays on its thread, which needs no locking
// between threads for its socket and timers.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(std::deque<net::io_context>& contexts, tcp::acceptor acceptor, const ServerContext& context)
        : contexts_(contexts), acceptor_(std::move(acceptor)), retry_(contexts.front()), context_(context) {}

    void accept() {
        net::io_context& next = contexts_[next_++ % contexts_.size()];
        acceptor_.async_accept(next, [self = shared_from_this()](boost::system::error_code ec, ClientSocket socket) {
            if (ec == net::error::operation_aborted) return;
            if (ec) {
                // Out of descriptors and the like: wait a little and go on accepting.
                self->retry_.expires_after(std::chrono::milliseconds(10));
                self->retry_.async_wait([self](boost::system::error_code) { self->accept(); });
                return;
            }
            socket.set_option(tcp::no_delay(true), ec);
            start_session(std::move(socket), self->context_);
            self->accept();
        });
    }

    // On the first network thread. Connections the system has completed but we
    // have not yet accepted wait in the listen queue, their requests perhaps sent
    // already; closing the listener would reset them, so they are taken in first
    // and each gets its request served.
    void stop() {
        boost::system::error_code ec;
        acceptor_.non_blocking(true, ec);
        while (!ec) {
            ClientSocket socket(contexts_[next_++ % contexts_.size()]);
            acceptor_.accept(socket, ec);
            if (ec) break;
            socket.set_option(tcp::no_delay(true), ec);
            start_session(std::move(socket), context_);
            ec = {};
        }
        acceptor_.close(ec);
        retry_.cancel();
    }

private:
    std::deque<net::io_context>& contexts_;
    std::size_t next_ = 0;
    tcp::acceptor acceptor_;
    net::steady_timer retry_;
    const ServerContext& context_;
};

// SIGTERM or SIGINT: after the shutdown delay, if any, stop accepting, let the open
// connections finish what they serve, and stop the network threads once the last
// one has gone. A second signal, or a drain that takes too long, ends the process at once.
class Shutdown : public std::enable_shared_from_this<Shutdown> {
public:
    // The signals are ours from here on; one that comes before arm() waits for it.
    Shutdown(std::deque<net::io_context>& contexts, ConnectionRegistry& connections, const ServerOptions& options)
        : contexts_(contexts), connections_(connections), signals_(contexts.front(), SIGINT, SIGTERM),
          deadline_(contexts.front()), limit_(options.drain_limit), delay_(options.shutdown_delay),
          started_callback_(options.shutdown_started) {}

    void arm(std::vector<std::shared_ptr<Listener>> listeners) {
        listeners_ = std::move(listeners);
        wait();
    }

    bool drained() const { return drained_; }

private:
    void wait() {
        signals_.async_wait([self = shared_from_this()](boost::system::error_code ec, int signal) {
            if (!ec) self->on_signal(signal);
        });
    }

    void on_signal(int signal) {
        if (started_) {
            log::print("http: second signal while shutting down; ending now");
            end_now(signal);
        }
        started_ = true;
        if (started_callback_) started_callback_();
        wait();
        if (delay_.count() == 0) return drain(signal);
        log::print("http: shutting down in " + std::to_string(delay_.count()) + " ms; serving until then");
        deadline_.expires_after(delay_);
        deadline_.async_wait([self = shared_from_this(), signal](boost::system::error_code ec) {
            if (!ec) self->drain(signal);
        });
    }

    void drain(int signal) {
        log::print("http: shutting down: no new connections; finishing the requests in flight");
        for (auto& listener : listeners_) listener->stop();
        deadline_.expires_after(limit_);
        deadline_.async_wait([self = shared_from_this(), signal](boost::system::error_code ec) {
            if (ec) return;
            log::print("http: shutting down took longer than " + std::to_string(self->limit_.count() / 1000) +
                       " s; ending now");
            self->end_now(signal);
        });
        connections_.drain([self = shared_from_this()] {
            net::post(self->contexts_.front(), [self] {
                self->drained_ = true;
                self->deadline_.cancel();
                self->signals_.cancel();
                log::print("http: shut down: every request in flight has finished");
                for (auto& context : self->contexts_) context.stop();
            });
        });
    }

    // As the signal would have without us: the process ends where it stands.
    [[noreturn]] static void end_now(int signal) {
        log::flush(std::chrono::milliseconds(500));
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        std::_Exit(128 + signal);
    }

    std::deque<net::io_context>& contexts_;
    std::vector<std::shared_ptr<Listener>> listeners_;
    ConnectionRegistry& connections_;
    net::signal_set signals_;
    net::steady_timer deadline_;
    std::chrono::milliseconds limit_;
    std::chrono::milliseconds delay_;
    std::function<void()> started_callback_;
    bool started_ = false;
    bool drained_ = false;
};

}  // namespace

std::optional<std::string> serve(const ServerOptions& options, const Router& router) {
    const std::size_t threads = options.network_threads < 1 ? 1 : options.network_threads;
    // One context per network thread, each run by that thread alone.
    std::deque<net::io_context> contexts;
    for (std::size_t i = 0; i < threads; ++i) contexts.emplace_back(1);
    net::io_context& io = contexts.front();

    auto endpoint = resolve_address(io, options.host, options.port);
    if (auto* error = std::get_if<ListenError>(&endpoint)) return error->text;
    std::optional<std::variant<tcp::endpoint, ListenError>> admin_endpoint;
    if (options.admin_router) {
        admin_endpoint = resolve_address(io, options.admin_host, options.admin_port);
        if (auto* error = std::get_if<ListenError>(&*admin_endpoint)) return error->text;
    }

    // Before the workers, so that each network thread has an arena of its own.
    NetworkThreads network(contexts);
    if (auto error = network.start()) return *error;

    // Before listening: a pool that cannot start never opens the port.
    const std::size_t worker_count = options.worker_threads < 1 ? 1 : options.worker_threads;
    WorkerThreads workers;
    if (auto error = workers.start(worker_count)) return *error;
    // Replies sent in pieces are made on these two, never queued behind workers
    // that wait for what those replies hold (a pooled connection, a file lock).
    // Pieces that may wait for other replies, and the ends of replies, go to the
    // piece workers, one for each reply that can be in flight.
    WorkerThreads piece_workers;
    if (auto error = piece_workers.start(std::max<std::size_t>(options.piece_worker_threads, 1))) return *error;
    // Any other piece only computes: more makers than processors would take turns
    // on them, and the replies they hold would wait the longer.
    WorkerThreads piece_makers;
    if (auto error = piece_makers.start(threads)) return *error;

    auto acceptor = bind_acceptor(io, std::get<tcp::endpoint>(endpoint), options.host + ":" + options.port);
    if (auto* error = std::get_if<ListenError>(&acceptor)) return error->text;
    std::optional<std::variant<tcp::acceptor, ListenError>> admin_acceptor;
    if (admin_endpoint) {
        admin_acceptor = bind_acceptor(io, std::get<tcp::endpoint>(*admin_endpoint),
                                       options.admin_host + ":" + options.admin_port);
        if (auto* error = std::get_if<ListenError>(&*admin_acceptor)) return error->text;
    }
    // Counted by the sessions, so declared before anything else they use.
    RequestsInFlight requests_in_flight;
    RequestsInFlight admin_requests_in_flight;
    // Before listening: a client that can connect may also send us a signal.
    ConnectionRegistry connections;
    auto shutdown = std::make_shared<Shutdown>(contexts, connections, options);
    if (auto error = listen(std::get<tcp::acceptor>(acceptor), options.host + ":" + options.port)) return error;
    if (admin_acceptor) {
        auto& admin = std::get<tcp::acceptor>(*admin_acceptor);
        if (auto error = listen(admin, options.admin_host + ":" + options.admin_port)) return error;
    }

    MemoryBudget budget(options.request_memory_limit);
    const ServerContext context{router, workers.pool(), piece_makers.pool(), piece_workers.pool(), options,
                                budget, connections,    options.open_connections, requests_in_flight};
    std::vector<std::shared_ptr<Listener>> listeners;
    listeners.push_back(
        std::make_shared<Listener>(contexts, std::move(std::get<tcp::acceptor>(acceptor)), context));
    // The admin listener's replies are neither observed nor carry request IDs.
    ServerOptions admin_options;
    std::optional<ServerContext> admin_context;
    if (admin_acceptor) {
        admin_options = options;
        admin_options.echo_request_id = false;
        admin_options.observe_reply = nullptr;
        admin_context.emplace(ServerContext{*options.admin_router, workers.pool(), piece_makers.pool(),
                                            piece_workers.pool(), admin_options,
                                            budget, connections, nullptr, admin_requests_in_flight});
        listeners.push_back(std::make_shared<Listener>(
            contexts, std::move(std::get<tcp::acceptor>(*admin_acceptor)), *admin_context));
    }
    for (auto& listener : listeners) listener->accept();
    shutdown->arm(listeners);
    start_heap_trim(io, options.release_memory);

    // The other contexts may have no connection yet; they wait for one.
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keep_running;
    for (std::size_t i = 1; i < threads; ++i) keep_running.push_back(net::make_work_guard(contexts[i]));
    network.run();
    io.run();
    keep_running.clear();
    network.join();
    if (shutdown->drained()) return std::nullopt;
    return "http: server stopped";
}

}  // namespace velq::http
