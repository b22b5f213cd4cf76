/*
 * Counts durations in one atomic counter per bucket plus a running sum. Observe touches exactly
 * one bucket, and Collect turns the separate counts into cumulative ones when the metrics are
 * read.
 */
#include "app/helpers/atomic_histogram.hpp"

#include <limits>

namespace velq::helpers {

AtomicHistogram::AtomicHistogram(const std::vector<double>& bounds)
    : bounds_(bounds), buckets_(std::make_unique<std::atomic<std::uint64_t>[]>(bounds.size() + 1)) {
    for (double bound : bounds_)
        bound_durations_.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(bound)));
    for (std::size_t i = 0; i <= bounds_.size(); ++i) buckets_[i].store(0, std::memory_order_relaxed);
}

void AtomicHistogram::Observe(std::chrono::steady_clock::duration duration) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
    // Upper bounds are inclusive: with bounds 0.1 and 0.5, exactly 0.1 s goes to bucket 0, 0.3 s
    // to bucket 1 and 0.7 s to the last.
    std::size_t bucket = 0;
    while (bucket < bound_durations_.size() && nanoseconds > bound_durations_[bucket]) ++bucket;
    buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
    // The sum is unsigned, so a negative duration adds 0 instead of wrapping round.
    sum_nanoseconds_.fetch_add(static_cast<std::uint64_t>(nanoseconds.count() < 0 ? 0 : nanoseconds.count()),
                               std::memory_order_relaxed);
}

prometheus::ClientMetric::Histogram AtomicHistogram::Collect() const {
    prometheus::ClientMetric::Histogram histogram;
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i <= bounds_.size(); ++i) {
        // Counts 2, 3, 1 are reported as 2, 5, 6. The total comes from these same loads, so it
        // matches the last bucket even while Observe runs; the sum may be slightly apart.
        cumulative += buckets_[i].load(std::memory_order_relaxed);
        const double bound = i < bounds_.size() ? bounds_[i] : std::numeric_limits<double>::infinity();
        histogram.bucket.push_back({cumulative, bound});
    }
    histogram.sample_count = cumulative;
    histogram.sample_sum = static_cast<double>(sum_nanoseconds_.load(std::memory_order_relaxed)) / 1e9;
    return histogram;
}

}  // namespace velq::helpers
