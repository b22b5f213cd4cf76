#pragma once
// Memory figures of a running process, from /proc/<pid>/status (Linux).

#include <sys/types.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace velq::test {

// A "Name:   1234 kB" line of /proc/<pid>/status in bytes; empty when the
// process or the line is not there.
inline std::optional<long long> proc_status_bytes(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name + ":", 0) != 0) continue;
        std::istringstream fields(line.substr(name.size() + 1));
        long long kib = 0;
        if (!(fields >> kib)) return std::nullopt;
        return kib * 1024;
    }
    return std::nullopt;
}

// Resident memory now.
inline std::optional<long long> resident_bytes(pid_t pid) { return proc_status_bytes(pid, "VmRSS"); }

// The highest resident memory over the process's life so far.
inline std::optional<long long> peak_resident_bytes(pid_t pid) { return proc_status_bytes(pid, "VmHWM"); }

inline constexpr long long mebibyte = 1024 * 1024;

// Sanitizers add shadow memory and hold freed blocks back, so resident sizes then
// say little about the service itself: tests report them but bound them only
// in plain builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif
#else
inline constexpr bool sanitized_build = false;
#endif

}  // namespace velq::test
