/*
 * Gathers CPU time, memory, descriptor and start time figures of the running process as Prometheus
 * metric families. The values are read afresh from the system on each call, except the start time,
 * which the caller passes in. It relies on Linux's /proc.
 */
#include "app/helpers/process_metrics.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velq::helpers {
namespace {

// Only Counter and Gauge are handled: any type other than Counter has its value stored as a gauge.
prometheus::MetricFamily single(std::string name, std::string help, prometheus::MetricType type, double value) {
    prometheus::ClientMetric metric;
    if (type == prometheus::MetricType::Counter) metric.counter.value = value;
    else metric.gauge.value = value;
    return prometheus::MetricFamily{std::move(name), std::move(help), type, {metric}};
}

// 2 s and 500000 microseconds give 2.5.
double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

double resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    double pages_total = 0, pages_resident = 0;
    // The second field is the resident size in pages: 1000 pages of 4096 bytes give 4096000. An
    // unreadable file gives 0.
    if (!(statm >> pages_total >> pages_resident)) return 0;
    return pages_resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

double open_descriptors() {
    std::error_code ec;
    double count = 0;
    // The error_code forms keep a failed listing from throwing; an error ends the count early.
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++count;
    return count > 0 ? count - 1 : 0;  // less the one the listing itself holds open
}

}  // namespace

std::vector<prometheus::MetricFamily> CollectProcessMetrics(double start_time_seconds) {
    using prometheus::MetricType;
    std::vector<prometheus::MetricFamily> families;
    // Zeroed first, so a failed call reports 0 seconds instead of stray memory.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    families.push_back(single("process_cpu_seconds_total", "Total user and system CPU time spent in seconds.",
                              MetricType::Counter, seconds(usage.ru_utime) + seconds(usage.ru_stime)));
    families.push_back(single("process_resident_memory_bytes", "Resident memory size in bytes.", MetricType::Gauge,
                              resident_bytes()));
    families.push_back(
        single("process_open_fds", "Number of open file descriptors.", MetricType::Gauge, open_descriptors()));
    rlimit limit{};
    // Without a finite limit the family is left out, so readers must not count on it being there.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        families.push_back(single("process_max_fds", "Maximum number of open file descriptors.", MetricType::Gauge,
                                  static_cast<double>(limit.rlim_cur)));
    families.push_back(single("process_start_time_seconds", "Start time of the process since unix epoch in seconds.",
                              MetricType::Gauge, start_time_seconds));
    return families;
}

}  // namespace velq::helpers
