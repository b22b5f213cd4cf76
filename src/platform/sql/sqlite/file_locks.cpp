#include "platform/sql/sqlite/file_locks.hpp"

#include <filesystem>
#include <map>
#include <system_error>

namespace velq::sql::sqlite {
namespace {

// For a quick try: waits on `cv` while `blocked()`, only as long as `quick()`
// says every holder is itself a quick try, and not past `until`. True once it is
// no longer blocked.
template <class Blocked, class Quick>
bool wait_for_quick_holders(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            FileLocks::Clock::time_point until, Blocked blocked, Quick quick) {
    while (blocked()) {
        if (!quick() || cv.wait_until(lock, until) == std::cv_status::timeout) return !blocked();
    }
    return true;
}

}  // namespace

void FileLocks::lock_writer() {
    std::unique_lock lock(turn_);
    turn_free_.wait(lock, [this] { return !writing_; });
    writing_ = true;
    writer_quick_ = false;
}

bool FileLocks::lock_writer_quickly(Clock::time_point until) {
    std::unique_lock lock(turn_);
    const auto taken = [this] { return writing_; };
    if (!wait_for_quick_holders(lock, turn_free_, until, taken, [this] { return writer_quick_; })) return false;
    writing_ = true;
    writer_quick_ = true;
    return true;
}

void FileLocks::unlock_writer() {
    {
        std::lock_guard lock(turn_);
        writing_ = false;
        writer_quick_ = false;
    }
    // All: a quick waiter woken past its deadline would not pass the turn on.
    turn_free_.notify_all();
}

void FileLocks::writer_no_longer_quick() {
    {
        std::lock_guard lock(turn_);
        writer_quick_ = false;
    }
    turn_free_.notify_all();
}

void FileLocks::lock_shared() {
    std::unique_lock lock(gate_);
    open_.wait(lock, [this] { return !exclusive_; });
    ++readers_;
}

bool FileLocks::lock_shared_quickly(Clock::time_point until) {
    std::unique_lock lock(gate_);
    const auto closed = [this] { return exclusive_; };
    if (!wait_for_quick_holders(lock, open_, until, closed, [this] { return exclusive_quick_; })) return false;
    ++readers_;
    ++quick_readers_;
    return true;
}

void FileLocks::unlock_shared(bool quick) {
    bool last = false;
    {
        std::lock_guard lock(gate_);
        if (quick) --quick_readers_;
        last = --readers_ == 0 && exclusive_;
    }
    if (last) drained_.notify_one();
}

void FileLocks::shared_no_longer_quick() {
    bool waited_for = false;
    {
        std::lock_guard lock(gate_);
        --quick_readers_;
        waited_for = exclusive_;
    }
    if (waited_for) drained_.notify_one();
}

void FileLocks::lock_exclusive() {
    std::unique_lock lock(gate_);
    // From here on no new reader comes in; then wait for those inside to leave.
    exclusive_ = true;
    exclusive_quick_ = false;
    drained_.wait(lock, [this] { return readers_ == 0; });
}

bool FileLocks::lock_exclusive_quickly(Clock::time_point until) {
    std::unique_lock lock(gate_);
    exclusive_ = true;
    exclusive_quick_ = true;
    if (wait_for_quick_holders(lock, drained_, until, [this] { return readers_ != 0; },
                               [this] { return quick_readers_ == readers_; })) {
        return true;
    }
    exclusive_ = false;
    exclusive_quick_ = false;
    lock.unlock();
    open_.notify_all();
    return false;
}

void FileLocks::unlock_exclusive() {
    {
        std::lock_guard lock(gate_);
        exclusive_ = false;
        exclusive_quick_ = false;
    }
    open_.notify_all();
}

void FileLocks::exclusive_no_longer_quick() {
    {
        std::lock_guard lock(gate_);
        exclusive_quick_ = false;
    }
    open_.notify_all();
}

namespace {

bool in_memory(const std::string& filename) {
    return filename.empty() || filename == ":memory:" || filename.find("mode=memory") != std::string::npos;
}

// One name per file: a path as the file system resolves it (a file not yet
// created resolves through its directory); a "file:" URI as written.
std::string file_key(const std::string& filename) {
    if (filename.starts_with("file:")) return filename;
    std::error_code ignored;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(filename, ignored);
    return resolved.empty() ? filename : resolved.string();
}

}  // namespace

std::shared_ptr<FileLocks> file_locks_for(const std::string& filename) {
    if (in_memory(filename)) return std::make_shared<FileLocks>();
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<FileLocks>> by_file;
    std::lock_guard lock(mutex);
    std::weak_ptr<FileLocks>& entry = by_file[file_key(filename)];
    std::shared_ptr<FileLocks> locks = entry.lock();
    if (!locks) {
        locks = std::make_shared<FileLocks>();
        entry = locks;
        std::erase_if(by_file, [](const auto& file) { return file.second.expired(); });
    }
    return locks;
}

}  // namespace velq::sql::sqlite
