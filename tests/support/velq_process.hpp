#pragma once
// Starts the real velq binary with a chosen environment and working directory,
// and stops it by its own pid.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace velq::test {

using Environment = std::map<std::string, std::string>;

// A port that was free a moment ago on 127.0.0.1.
inline int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool can_connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// How the child starts besides its environment; the defaults change nothing.
struct StartOptions {
    int stderr_fd = -1;                                          // standard error goes here instead of the log file
    std::optional<rlim_t> open_files_soft_limit = std::nullopt;  // RLIMIT_NOFILE's soft limit
    std::optional<rlim_t> address_space_limit = std::nullopt;    // RLIMIT_AS, soft and hard
    std::optional<int> processors = std::nullopt;                // runs on the first N processors it may use
};

class VelqProcess {
public:
    VelqProcess() = default;
    VelqProcess(const VelqProcess&) = delete;
    VelqProcess& operator=(const VelqProcess&) = delete;
    ~VelqProcess() { stop(); }

    // Starts the binary in `directory` with exactly `environment` (plus PATH and TZ).
    void start(const Environment& environment, const std::filesystem::path& directory, const StartOptions& options = {}) {
        log_path_ = (directory / "velq.stderr").string();
        std::vector<std::string> entries;
        for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
        if (!environment.count("TZ")) entries.push_back("TZ=UTC");
        entries.push_back("PATH=/usr/bin:/bin");
        // A sanitizer build reports through these; its findings must not be lost.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name); value && !environment.count(name))
                entries.push_back(std::string(name) + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(directory.c_str()) != 0) ::_exit(127);
            int log = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(options.stderr_fd >= 0 ? options.stderr_fd : log, STDERR_FILENO);
            ::dup2(log, STDOUT_FILENO);
            rlimit limit{};
            if (options.open_files_soft_limit && ::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
                limit.rlim_cur = *options.open_files_soft_limit;
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
            if (options.address_space_limit) {
                limit.rlim_cur = limit.rlim_max = *options.address_space_limit;
                ::setrlimit(RLIMIT_AS, &limit);
            }
            if (options.processors) keep_first_processors(*options.processors);
            int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
            char* argv[] = {const_cast<char*>(VELQ_BINARY), nullptr};
            ::execve(VELQ_BINARY, argv, envp.data());
            ::_exit(127);
        }
    }

    // Waits until the port accepts connections (or the process ended).
    bool wait_listening(int port, std::chrono::seconds limit = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (can_connect(port)) return true;
            if (exited()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Waits for the process to end by itself; its exit status, or empty on timeout.
    std::optional<int> wait_exit(std::chrono::seconds limit = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (exited()) return exit_status_;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    bool running() { return pid_ > 0 && !exited(); }

    // The log is written by the server's log thread, a moment after the reply may
    // have gone out: waits until `ready(log)` holds; false when it did not in time.
    bool wait_log(const std::function<bool(const std::string&)>& ready,
                  std::chrono::seconds limit = std::chrono::seconds(20)) const {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!ready(log())) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    bool wait_log_contains(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) const {
        return wait_log([&](const std::string& log) { return log.find(text) != std::string::npos; }, limit);
    }

    std::string log() const {
        std::ifstream in(log_path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void stop() {
        if (pid_ <= 0 || exited()) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    pid_t pid() const { return pid_; }

private:
    // In the child, before it starts the binary: the thread counts it chooses follow.
    static void keep_first_processors(int count) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
        cpu_set_t kept;
        CPU_ZERO(&kept);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&kept) < count; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &kept);
        ::sched_setaffinity(0, sizeof kept, &kept);
    }

    bool exited() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
            return true;
        }
        return false;
    }

    pid_t pid_ = -1;
    std::optional<int> exit_status_;
    std::string log_path_;
};

}  // namespace velq::test
