#pragma once
// A Prometheus histogram of durations kept in atomic counters, so observing one
// takes no lock (the client library's own histogram takes a mutex per observation).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <prometheus/client_metric.h>

namespace velq::helpers {

class AtomicHistogram {
public:
    // Upper bounds in seconds, ascending; a last bucket without bound follows them.
    explicit AtomicHistogram(const std::vector<double>& bounds);

    void Observe(std::chrono::steady_clock::duration duration);
    // Cumulative buckets as the text format wants them; the count is their total.
    prometheus::ClientMetric::Histogram Collect() const;

private:
    std::vector<double> bounds_;
    std::vector<std::chrono::nanoseconds> bound_durations_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> buckets_;  // one more than bounds_, not cumulative
    std::atomic<std::uint64_t> sum_nanoseconds_{0};
};

}  // namespace velq::helpers
