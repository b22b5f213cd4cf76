/*
 * Keeps the service's request and statement numbers in one process-wide object and renders them as
 * Prometheus text. The constructor registers a counter for each label pair and stores its pointer
 * in an array, so the observing methods find it by index instead of looking labels up. Histograms
 * live beside the registry, in deques that follow the same index order. Scrape joins both with
 * gauges read at that moment from the pools, the connection count and the process. Callers reach
 * the object through Metrics, which gives nullptr until EnableMetrics has run.
 */
#include "app/helpers/service_metrics.hpp"

#include <memory>
#include <sstream>
#include <vector>

#include <prometheus/text_serializer.h>

#include "app/helpers/process_metrics.hpp"
#include "config/settings.hpp"

namespace velq::helpers {
namespace {

// The pointer is plain, neither atomic nor locked, so it has to be set before other threads call
// Metrics.
std::unique_ptr<ServiceMetrics> metrics;

// From half a millisecond (a /health reply) to ten seconds (a long statement).
const std::vector<double> duration_buckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                                 0.1,    0.25,  0.5,    1,     2.5,  5,     10};

// Returns the position of the label, which callers use directly as an array index. An unknown
// label gives the fallback, so that must be a valid index too.
template <std::size_t N>
std::size_t index_of(const std::array<std::string_view, N>& labels, std::string_view label, std::size_t fallback) {
    for (std::size_t i = 0; i < N; ++i)
        if (labels[i] == label) return i;
    return fallback;
}

// Pairs kept[i] with values[i] purely by position, so the labels must come in the order the
// histograms were added and be at least as many.
prometheus::MetricFamily histograms(std::string name, std::string help, const std::string& label,
                                    const std::vector<std::string_view>& values,
                                    const std::deque<AtomicHistogram>& kept) {
    prometheus::MetricFamily family{std::move(name), std::move(help), prometheus::MetricType::Histogram, {}};
    for (std::size_t i = 0; i < kept.size(); ++i) {
        prometheus::ClientMetric metric;
        metric.label = {{label, std::string(values[i])}};
        metric.histogram = kept[i].Collect();
        family.metric.push_back(std::move(metric));
    }
    return family;
}

prometheus::ClientMetric gauge(std::vector<prometheus::ClientMetric::Label> labels, double value) {
    prometheus::ClientMetric metric;
    metric.label = std::move(labels);
    metric.gauge.value = value;
    return metric;
}

// Connections in use and idle, and requests waiting for one, of each pool.
std::vector<prometheus::MetricFamily> collect_pools() {
    prometheus::MetricFamily connections{"velq_db_pool_connections",
                                         "Database connections of the pool, by state.",
                                         prometheus::MetricType::Gauge,
                                         {}};
    prometheus::MetricFamily waiting{"velq_db_pool_waiting", "Requests waiting for a database connection.",
                                     prometheus::MetricType::Gauge, {}};
    // A database that is not set adds no samples at all, rather than zeros that would look like an
    // idle pool.
    auto add = [&](const char* name, sql::Database* database) {
        if (!database) return;
        sql::Pool& pool = database->pool();
        const double open = static_cast<double>(pool.open_count());
        const double idle = static_cast<double>(pool.idle_count());
        // Connections in use are derived, not counted: 8 open of which 3 are idle gives 5 in use.
        connections.metric.push_back(gauge({{"pool", name}, {"state", "in_use"}}, open - idle));
        connections.metric.push_back(gauge({{"pool", name}, {"state", "idle"}}, idle));
        waiting.metric.push_back(gauge({{"pool", name}}, static_cast<double>(pool.waiting_count())));
    };
    add("main", config::Database.get());
    add("read_only", config::ReadOnlyDatabase.get());
    return {std::move(connections), std::move(waiting)};
}

}  // namespace

// The start time is the moment of construction, so the object has to be made at start-up for it to
// stand for the start of the process.
ServiceMetrics::ServiceMetrics()
    : start_time_seconds_(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()) {
    auto& requests = prometheus::BuildCounter()
                         .Name("velq_http_requests_total")
                         .Help("Requests answered on the main port, by route and outcome.")
                         .Register(registry_);
    // Registering the 6 routes by 3 outcomes up front gives 18 counters that show as zero before
    // their first request, and leaves no array slot null for ObserveReply.
    for (std::size_t route = 0; route < route_labels.size(); ++route) {
        const std::string route_label(route_labels[route]);
        for (std::size_t outcome = 0; outcome < outcome_labels.size(); ++outcome)
            requests_[route][outcome] =
                &requests.Add({{"route", route_label}, {"outcome", std::string(outcome_labels[outcome])}});
        // Added once per route in label order, so the route's index also finds its histogram.
        request_seconds_.emplace_back(duration_buckets);
    }
    reply_bytes_ = &prometheus::BuildCounter()
                        .Name("velq_http_reply_bytes_total")
                        .Help("Bytes of replies written on the main port, heads included.")
                        .Register(registry_)
                        .Add({});
    auto& statements = prometheus::BuildCounter()
                           .Name("velq_db_statements_total")
                           .Help("Statements run, by kind and outcome.")
                           .Register(registry_);
    // The loop variable doubles as the bool used later as an index: 0 is a command, 1 is a query.
    // The second index is the failure flag, so statements_[1][0] counts successful queries.
    for (int query = 0; query < 2; ++query) {
        const std::string kind = query ? "query" : "command";
        statements_[query][0] = &statements.Add({{"kind", kind}, {"outcome", "success"}});
        statements_[query][1] = &statements.Add({{"kind", kind}, {"outcome", "error"}});
        statement_seconds_.emplace_back(duration_buckets);
    }
}

void ServiceMetrics::ObserveReply(const http::ReplyRecord& record) {
    // The last label is "other", so a reply whose route tag is empty or unknown is counted at
    // index 5.
    const std::size_t route = index_of(route_labels, record.tags.route, route_labels.size() - 1);
    // The status gives the default: 200 counts as success, 404 as error, and so does 0.
    std::size_t outcome = record.status == 0 || record.status >= 400 ? 1 : 0;
    // An outcome tag overrides the status, so "refused" gives index 2 whatever the status was. A
    // tag that is not a known label leaves the default in place.
    if (!record.tags.outcome.empty()) outcome = index_of(outcome_labels, record.tags.outcome, outcome);
    requests_[route][outcome]->Increment();
    request_seconds_[route].Observe(record.duration);
    reply_bytes_->Increment(static_cast<double>(record.bytes));
}

void ServiceMetrics::ObserveStatement(bool query, bool failed, std::chrono::steady_clock::duration took) {
    statements_[query][failed]->Increment();
    statement_seconds_[query].Observe(took);
}

// The families are gathered one after another while counting goes on, so a request that ends in
// between can show in one and not yet in another.
std::string ServiceMetrics::Scrape() const {
    std::vector<prometheus::MetricFamily> families = registry_.Collect();
    families.push_back(histograms("velq_http_request_duration_seconds",
                                  "Time from a request's first byte until its reply was written, by route.", "route",
                                  {route_labels.begin(), route_labels.end()}, request_seconds_));
    // The labels stand in index order, false then true, as the constructor filled
    // statement_seconds_.
    families.push_back(histograms("velq_db_statement_duration_seconds",
                                  "Time statements took until their reply was ready, by kind.", "kind",
                                  {"command", "query"}, statement_seconds_));
    // A relaxed load is enough, since no other data is read on the strength of this number.
    families.push_back({"velq_http_open_connections", "Open client connections of the main port.",
                        prometheus::MetricType::Gauge,
                        {gauge({}, static_cast<double>(open_connections.load(std::memory_order_relaxed)))}});
    for (auto& family : collect_pools()) families.push_back(std::move(family));
    for (auto& family : CollectProcessMetrics(start_time_seconds_)) families.push_back(std::move(family));
    std::ostringstream out;
    prometheus::TextSerializer().Serialize(out, families);
    return out.str();
}

ServiceMetrics* Metrics() { return metrics.get(); }

// Meant to be called once: a second call would destroy the object that pointers from Metrics still
// refer to, and restart the counts.
void EnableMetrics() { metrics = std::make_unique<ServiceMetrics>(); }

}  // namespace velq::helpers
