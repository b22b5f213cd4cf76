#pragma once
// The standard process metrics every Prometheus client exposes (resident memory,
// CPU seconds, open descriptors, start time), read from the system at scrape time.

#include <vector>

#include <prometheus/metric_family.h>

namespace velq::helpers {

// `start_time_seconds`: when the process started, in seconds since the epoch.
std::vector<prometheus::MetricFamily> CollectProcessMetrics(double start_time_seconds);

}  // namespace velq::helpers
