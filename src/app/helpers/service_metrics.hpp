#pragma once
// The service's Prometheus metrics, kept only while an admin listener serves them
// (ADMIN_ADDRESS). Counting a request or a statement is a few atomic additions,
// without locks; everything that needs looking up (pools, connections, the
// process) is read when /metrics is scraped.

#include <array>
#include <deque>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <prometheus/counter.h>
#include <prometheus/registry.h>

#include "app/helpers/atomic_histogram.hpp"

#include "platform/http/reply_record.hpp"

namespace velq::helpers {

// Route labels, set on a reply's tags by the handler that makes it.
inline constexpr std::array<std::string_view, 6> route_labels = {"health",    "home",
                                                                "query",     "not_found",
                                                                "method_not_allowed", "other"};
// How a request went: "refused" is a missing or unknown key.
inline constexpr std::array<std::string_view, 3> outcome_labels = {"success", "error", "refused"};

class ServiceMetrics {
public:
    ServiceMetrics();
    ServiceMetrics(const ServiceMetrics&) = delete;
    ServiceMetrics& operator=(const ServiceMetrics&) = delete;

    // A request of the main listener, once its reply has been written.
    void ObserveReply(const http::ReplyRecord& record);
    // A statement, once it has ended: a query (else a command), whether it failed.
    void ObserveStatement(bool query, bool failed, std::chrono::steady_clock::duration took);
    // The text exposition of every metric, as of now.
    std::string Scrape() const;

    // Open connections of the main listener, kept by the server.
    std::atomic<std::int64_t> open_connections{0};

private:
    prometheus::Registry registry_;
    std::array<std::array<prometheus::Counter*, outcome_labels.size()>, route_labels.size()> requests_{};
    std::deque<AtomicHistogram> request_seconds_;  // by route (atomics: built in place, never moved)
    prometheus::Counter* reply_bytes_ = nullptr;
    std::array<std::array<prometheus::Counter*, 2>, 2> statements_{};  // [query][failed]
    std::deque<AtomicHistogram> statement_seconds_;                    // [query]
    double start_time_seconds_ = 0;
};

// The metrics of this process, or nullptr while nothing serves them.
ServiceMetrics* Metrics();
// Starts keeping them (at start-up, before the server runs).
void EnableMetrics();

}  // namespace velq::helpers
